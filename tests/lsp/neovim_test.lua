-- Neovim's own LSP client against mpsim-lsp: open a microcode source with a fault, read the
-- diagnostic Neovim shows, a hover, then mend the fault by an edit in the buffer (which Neovim
-- sends as an incremental change) and go to a definition. Run by CTest as
--   nvim --headless --clean -c "luafile neovim_test.lua"
-- with MPSIM_LSP_BINARY and MPSIM_FIXTURE (fault.mc, which it edits a copy of) in the
-- environment.
local failures = 0
local function check(ok, what)
  io.stdout:write((ok and "ok   " or "FAIL ") .. what .. "\n")
  if not ok then failures = failures + 1 end
end

local function main()
  local dir = vim.fn.tempname()
  vim.fn.mkdir(dir, "p")
  local file = dir .. "/fault.mc"
  vim.fn.writefile(vim.fn.readfile(os.getenv("MPSIM_FIXTURE")), file)
  vim.cmd("edit " .. vim.fn.fnameescape(file))
  local buf = vim.api.nvim_get_current_buf()
  local client = vim.lsp.start_client({
    name = "mpsim-lsp",
    cmd = { os.getenv("MPSIM_LSP_BINARY") },
    root_dir = vim.fn.fnamemodify(file, ":h"),
  })
  check(client ~= nil, "the server starts")
  vim.lsp.buf_attach_client(buf, client)

  local function errors()
    return vim.diagnostic.get(buf, { severity = vim.diagnostic.severity.ERROR })
  end
  check(vim.wait(10000, function() return #errors() > 0 end, 10), "a diagnostic arrives")
  local d = errors()[1] or {}
  check(d.lnum == 7 and d.col == 27 and d.end_lnum == 7 and d.end_col == 31,
    string.format("its range is line 8, columns 28..31 (got %s:%s-%s:%s)",
      tostring(d.lnum), tostring(d.col), tostring(d.end_lnum), tostring(d.end_col)))
  check(d.message == 'unknown label "fetc" (did you mean "fetch"?)', "its message: " .. tostring(d.message))
  check(d.source == "mpsim", "its source")

  local function request(method, line, character)
    local params = { textDocument = { uri = vim.uri_from_bufnr(buf) },
                     position = { line = line, character = character } }
    local replies = vim.lsp.buf_request_sync(buf, method, params, 10000) or {}
    return (replies[client] or {}).result
  end
  local hover = request("textDocument/hover", 2, 8) or { contents = {} }
  -- While the source does not assemble, the hover has the action but no place in the flow.
  check(hover.contents.value == "`read`\n- 24 `read` (the memory): memory read: Mdr <- M[Mar]",
    "the hover of read: " .. vim.inspect(hover.contents.value))

  -- "fetc" becomes "fetch": an incremental change from the buffer.
  vim.api.nvim_buf_set_text(buf, 7, 31, 7, 31, { "h" })
  check(vim.wait(10000, function() return #errors() == 0 end, 10), "the error goes with the edit")
  local target = request("textDocument/definition", 7, 29) or {}
  check(target.uri == vim.uri_from_bufnr(buf) and target.range and target.range.start.line == 1
        and target.range.start.character == 0,
    "goto fetch goes to line 2: " .. vim.inspect(target))

  vim.lsp.stop_client(client)
  vim.fn.delete(dir, "rf")
end

-- A Lua error fails the test too, rather than leaving Neovim waiting for input.
local ran, problem = pcall(main)
if not ran then check(false, "the script runs: " .. tostring(problem)) end
if failures > 0 then vim.cmd("cquit 1") else vim.cmd("qall!") end
