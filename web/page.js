// The page around the datapath: the editors, the controls, the control store, memory and the
// console, over the machine of the compiled core, which runs in a worker of its own
// (worker.js): this thread only draws, so that no run holds the page. window.mpsim offers the
// same to scripts.
"use strict";

(async () => {
  const $ = (id) => document.getElementById(id);

  // --- The machine's thread ---------------------------------------------------------------

  // The worker's script is in the page's own text, so that the page opens from file:// with
  // nothing beside it.
  const thread = new Worker(URL.createObjectURL(
    new Blob([$("machine-thread").textContent], { type: "text/javascript" })));
  let mirror = { loaded: false };  // the machine as its last answer left it
  let store = null;                // the loaded control store: {rows, models, positions}
  let asked = 0;
  const answers = new Map();       // request id -> what resolves it
  const ready = new Promise((resolve, reject) => {
    thread.onerror = (e) => reject(new Error(e.message || "the machine's thread did not start"));
    thread.onmessage = ({ data }) => {
      if (data.ready) return resolve(data.ready);
      if (data.progress) return runGoesOn(data.progress);
      mirror = data.view;
      if (data.view.store) store = data.view.store;
      if (data.error) say(`the machine has failed (${data.error}): reload the page`);
      answers.get(data.id)(data.result);
      answers.delete(data.id);
    };
  });
  // A method of the machine, asked in the worker; resolves with its result once the mirror
  // holds the machine as it is after it.
  function ask(method, ...args) {
    return new Promise((resolve) => {
      const id = ++asked;
      answers.set(id, resolve);
      const want = { consoleLines, code: $("memory-view").value === "instructions" };
      thread.postMessage({ id, method, args, want });
    });
  }
  // What the user and scripts do, one thing after another: each action waits for the one
  // before, so that the page never shows an answer out of turn.
  let queue = Promise.resolve();
  function act(what) {
    const done = queue.then(what);
    queue = done.catch(() => {});
    return done;
  }

  let started;
  try {
    started = await ready;
  } catch (e) {
    $("status").textContent = `the machine cannot start in this browser: ${e.message}`;
    return;
  }
  const exampleFiles = started.examples;
  const svg = $("datapath");
  Datapath.drawRegisters(svg);
  Datapath.drawPositions(svg, started.positionNames);

  // Microsteps a second while animating, by the speed control's position.
  const speeds = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 5000];
  const storageKey = "mpsim-page";
  const saved = (() => {
    try {
      return JSON.parse(localStorage.getItem(storageKey) || "{}") || {};
    } catch {  // turned off, or not ours: start afresh
      return {};
    }
  })();

  let hex = saved.hex === true;
  let built = null;            // the files the machine reads: {mpgm, obj, lines}
  let before = null;           // the state before the last command, for what changed
  let shown = null;            // the state that the panels show: the machine's, after refresh
  let running = null;          // "animate", "full" or null
  let lastSaid = "";           // what the machine said of the last command
  let tests = typeof saved.tests === "string"  // the test file: {name, text}, or null
    ? { name: saved.testsName || "tests.t", text: saved.tests } : null;
  let rowLines = new Map();    // row -> its element in the control store panel
  const breakpoints = new Set(saved.breakpoints || []);

  const editors = {
    microcode: { text: $("microcode"), kind: $("microcode-kind"), list: $("microcode-messages"),
                 names: { source: "microcode.mc", raw: "mpgm.txt" } },
    program: { text: $("program"), kind: $("program-kind"), list: $("program-messages"),
               names: { source: "program.s", raw: "in.obj" } },
  };

  // The machine's registers, latches, counters and memory, as the last answer gave them (when
  // nothing is loaded, as the machine was left).
  function state() {
    if (!mirror.state) return null;
    return { ...mirror.state, R: [...mirror.state.R], M: [...mirror.state.M] };
  }

  function save() {
    try {
      localStorage.setItem(storageKey, JSON.stringify(kept()));
    } catch (e) {  // full, or turned off: the page works on without it
      say(`not kept in local storage: ${e.message}`);
    }
  }

  function kept() {
    return {
      microcode: editors.microcode.text.value, microcodeKind: editors.microcode.kind.value,
      program: editors.program.text.value, programKind: editors.program.kind.value,
      hex, speed: Number($("speed").value), breakpoints: [...breakpoints],
      clock: shown ? shown.clock : 0,
      tests: tests?.text, testsName: tests?.name,
    };
  }

  // The status line is a live region: a screen reader reads each change, so a run says once
  // that it runs, and what it came to when it stops.
  // It is one line: a longer answer (the debugger's) stands in full under its command.
  function say(text) {
    const line = text.split("\n")[0] + (text.includes("\n") ? " …" : "");
    if ($("status").textContent !== line) $("status").textContent = line;
  }
  // What the last microstep did, in words, for a screen reader: once a step, never during a run.
  function describeStep() {
    const text = running === null && shown !== null && shown.lastRow >= 0
      ? `${mirror.explained}; now at row ${shown.mpc}` : "";
    if ($("step-description").textContent !== text) $("step-description").textContent = text;
  }

  // --- The panels -------------------------------------------------------------------------

  function showRows() {
    const list = $("rows");
    list.replaceChildren();
    rowLines = new Map();
    for (const line of store.rows.split("\n")) {
      const at = /@(\d+)\s/.exec(line);
      if (!at) continue;
      const row = Number(at[1]);
      const item = document.createElement("li");
      item.textContent = line;
      item.dataset.row = row;
      item.tabIndex = -1;  // the list is one Tab stop (its first row); the arrows move in it
      item.classList.toggle("break", breakpoints.has(row));
      item.addEventListener("click", () => toggleBreakpoint(row));
      // What the row would do now, as the debugger's explain says it.
      const explainIt = () => ask("explain", row).then((text) => { item.title = text; });
      item.addEventListener("mouseenter", explainIt);
      item.addEventListener("focus", explainIt);
      item.addEventListener("keydown", (event) => {
        const to = { ArrowDown: item.nextElementSibling, ArrowUp: item.previousElementSibling };
        if (event.key === "Enter" || event.key === " ") toggleBreakpoint(row);
        else if (event.key in to && to[event.key]) {
          item.tabIndex = -1;
          to[event.key].tabIndex = 0;
          to[event.key].focus();
        } else return;
        event.preventDefault();
        event.stopPropagation();
      });
      list.append(item);
      rowLines.set(row, item);
    }
    if (list.firstElementChild) list.firstElementChild.tabIndex = 0;
  }

  // What reads the layout (scrolling to show a line) waits for the next frame, where the
  // browser lays the page out anyway: read in the middle of drawing, the layout would be made
  // again for each read. Each job runs once a frame, the last given under its name.
  const frameJobs = new Map();
  function inNextFrame(name, job) {
    if (frameJobs.size === 0) {
      requestAnimationFrame(() => {
        const jobs = [...frameJobs.values()];
        frameJobs.clear();
        for (const run of jobs) run();
      });
    }
    frameJobs.set(name, job);
  }

  // Scrolls the list, and only the list, to show the item: the page stays where the user is.
  function keepInView(list, item) {
    if (!item) return;
    inNextFrame(list.id, () => {
      const top = item.offsetTop, bottom = top + item.offsetHeight;
      if (top < list.scrollTop || bottom > list.scrollTop + list.clientHeight) {
        list.scrollTop = top - list.clientHeight / 2;
      }
    });
  }

  // The memory's cells, made once, each held: a word by its address in each view.
  let memoryCells = [], codeCells = [];
  function buildMemory() {
    let html = "";
    for (let a = 0; a < 1024; a += 8) {
      html += `<div><span class="address">${a}</span>`;
      for (let k = 0; k < 8; ++k) html += `<span class="word" id="m${a + k}"></span>`;
      html += "</div>";
    }
    $("memory").innerHTML = html;
    memoryCells = [...$("memory").querySelectorAll(".word")];
  }

  function buildMemoryCode() {
    let html = "";
    for (let a = 0; a < 1024; ++a) html += `<li id="c${a}" data-address="${a}"></li>`;
    $("memory-code").innerHTML = html;
    codeCells = [...$("memory-code").children];
  }

  // Memory as words, eight a line, or as instructions, one a line, in the set's mnemonics.
  function showMemory(now) {
    const asCode = $("memory-view").value === "instructions";
    $("memory").hidden = asCode;
    $("memory-code").hidden = !asCode;
    const code = asCode ? mirror.code : null;
    const written = [];
    for (let a = 0; a < 1024; ++a) {
      const recent = before !== null && before.M[a] !== now.M[a];
      if (recent) written.push(a);
      const cell = asCode ? codeCells[a] : memoryCells[a];
      const text = asCode
        ? `${String(a).padStart(4)}  ${Datapath.format(now.M[a], hex).padStart(11)}  ${code?.[a] ?? ""}`
        : Datapath.format(now.M[a], hex);
      if (cell.textContent !== text) cell.textContent = text;
      cell.classList.toggle("written", recent);
      cell.classList.toggle(asCode ? "at-pc" : "at-mar", a === ((asCode ? now.Pc : now.Mar) & 1023));
    }
    if (asCode) keepInView($("memory-code"), codeCells[now.Pc & 1023]);
    $("memory-note").textContent = written.length ? `written: ${written.slice(0, 8).join(", ")}` : "";
  }

  // The program editor's line of the instruction under way, marked in its gutter.
  function markInstruction(address = mirror.loaded ? mirror.instructionAddress : -1) {
    const e = editors.program;
    const at = built?.lines.find((l) => l.address === address);
    e.currentLine = at ? at.line : 0;
    $("program-at").textContent = address < 0 ? ""
      : at ? `instruction at ${address}: line ${at.line}` : `instruction at ${address}: no line`;
    const gutter = e.text.parentElement.querySelector(".gutter");
    gutter.querySelector(".current")?.classList.remove("current");
    gutter.children[e.currentLine - 1]?.classList.add("current");
    if (e.currentLine > 0 && document.activeElement !== e.text) {
      const top = (e.currentLine - 1) * 16;
      inNextFrame("program", () => {
        const view = e.text.clientHeight;
        if (top < e.text.scrollTop || top + 16 > e.text.scrollTop + view) {
          e.text.scrollTop = Math.max(0, top - view / 2);
        }
      });
    }
  }

  function refresh() {
    shown = mirror.loaded ? state() : null;
    if (!shown) return;
    const now = shown;
    // Past the store (a trap state, or no microstep yet) a row does nothing: as row 34's.
    const model = store.models[Datapath.rowActed(now)] ?? store.models[34];
    Datapath.show(svg, now, before, model, hex);
    Datapath.showPositions(svg, now.mpc, store.positions[now.mpc] ?? "");
    for (const [row, item] of rowLines) {
      item.classList.toggle("current", row === now.mpc);
      item.classList.toggle("ran", row === now.lastRow);
    }
    keepInView($("rows"), rowLines.get(now.mpc));
    showMemory(now);
    // At full speed the line would change faster than it can be read: marked when it stops.
    if (running !== "full") markInstruction();
    // The console's last lines only: a long run's output would take the page with it.
    const tail = mirror.consoleTail;
    const text = (tail.earlier > 0 ? `(${tail.earlier} earlier lines not shown: ` +
                  "Save console keeps them all)\n" : "") + tail.text;
    const panel = $("console");
    if (panel.textContent !== text) {
      panel.textContent = text;
      inNextFrame("console", () => { panel.scrollTop = panel.scrollHeight; });
    }
  }

  const consoleLines = 1000;

  // A text as a file that the browser saves.
  function download(name, text) {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([text], { type: "text/plain" }));
    link.download = name;
    link.click();
    URL.revokeObjectURL(link.href);
  }

  function showRadix() {
    $("radix").firstChild.textContent = hex ? "Decimal " : "Hex ";
  }

  // --- Editors and messages ---------------------------------------------------------------

  function showMessages(messages) {
    for (const [name, e] of Object.entries(editors)) {
      const mine = messages.filter((m) => m.editor === name);
      e.list.replaceChildren(...mine.map((m) => {
        const item = document.createElement("li");
        const where = m.line > 0 ? `${m.line}:` + (m.column > 0 ? `${m.column}:` : "") : "";
        item.textContent = `${e.names[e.kind.value]}:${where} ${m.level}: ${m.text}`;
        item.className = m.level;
        item.dataset.line = m.line;
        item.addEventListener("click", () => goToLine(e.text, m.line));
        return item;
      }));
      e.messages = mine;
      drawGutter(e);
    }
  }

  function drawGutter(e) {
    const lines = e.text.value.split("\n").length;
    const at = new Map();
    for (const m of e.messages || []) {
      if (m.line > 0 && at.get(m.line)?.level !== "error") at.set(m.line, m);
    }
    const gutter = e.text.parentElement.querySelector(".gutter");
    gutter.replaceChildren();
    for (let n = 1; n <= lines; ++n) {
      const span = document.createElement("span");
      span.textContent = String(n);
      const m = at.get(n);
      if (m) {
        span.className = m.level;
        span.title = m.text;
      }
      if (n === e.currentLine) span.classList.add("current");
      gutter.append(span);
    }
    inNextFrame(e.text.id, () => followText(e));
  }

  // The gutter scrolls with its text. A horizontal scrollbar takes its height from the text's
  // view, which the gutter makes up at its foot, so that it can scroll as far as the text.
  function followText(e) {
    const gutter = e.text.parentElement.querySelector(".gutter");
    const style = getComputedStyle(e.text);
    const bar = e.text.offsetHeight - e.text.clientHeight - parseFloat(style.borderTopWidth) -
                parseFloat(style.borderBottomWidth);
    const padding = `${2 + Math.max(0, bar)}px`;
    if (gutter.style.paddingBottom !== padding) gutter.style.paddingBottom = padding;
    gutter.scrollTop = e.text.scrollTop;
  }

  function goToLine(textarea, line) {
    if (line < 1) return;
    const lines = textarea.value.split("\n");
    const start = lines.slice(0, line - 1).reduce((n, l) => n + l.length + 1, 0);
    textarea.focus();
    textarea.setSelectionRange(start, start + (lines[line - 1] || "").length);
  }

  function setEditor(name, text, kind) {
    editors[name].openedText = text;
    editors[name].text.value = text;
    editors[name].kind.value = kind;
    editors[name].messages = [];
    drawGutter(editors[name]);
  }

  // --- Loading ----------------------------------------------------------------------------

  const notLoaded = "not loaded: the sources have errors (listed under them); nothing runs " +
                    "until they are fixed and assembled";

  // Assembles and checks both editors and loads what they give: null, or the errors that
  // kept the machine from loading.
  async function assembleAndLoad() {
    stop();
    const m = editors.microcode, p = editors.program;
    p.currentLine = 0;  // marked again once the machine runs
    $("program-at").textContent = "";
    const result = await ask("build", m.text.value, m.kind.value === "source", p.text.value,
                             p.kind.value === "source");
    showMessages(result.messages);
    if (!result.ok) {
      built = null;
      await ask("unload");
      showNothingLoaded();
      say(notLoaded);
      return result.messages.filter((x) => x.level === "error").map((x) => x.text);
    }
    built = { mpgm: result.mpgm, obj: result.obj, lines: result.instructionLines };
    const errors = await reset();
    save();
    return errors;
  }

  // No machine: no values, no lit wires, no rows, memory or console of an earlier run.
  function showNothingLoaded() {
    shown = null;
    before = null;
    Datapath.clear(svg);
    $("rows").replaceChildren();
    for (const cell of [...memoryCells, ...codeCells]) {
      cell.textContent = "";
      cell.classList.remove("written", "at-mar", "at-pc");
    }
    $("console").textContent = "";
    $("step-description").textContent = "";
    $("history").tBodies[0].replaceChildren();
    markInstruction(-1);
  }

  // Loads the built files again and starts over.
  async function reset() {
    stop();
    if (built === null) {
      say(notLoaded);
      return [notLoaded];
    }
    const errors = await ask("load", built.mpgm, built.obj);
    before = null;
    $("history").tBodies[0].replaceChildren();
    if (errors !== null) {
      showNothingLoaded();
      say("not loaded: " + errors.join("; "));
      return errors;
    }
    showRows();
    const warnings = await ask("warnings");
    const found = (level) => [...Object.values(editors)].flatMap((e) => e.messages || [])
      .filter((m) => m.level === level).length;
    const faults = found("error"), cautions = found("warning");
    const listed = [faults && `${faults} error${faults > 1 ? "s" : ""}`,
                    cautions && `${cautions} warning${cautions > 1 ? "s" : ""}`].filter(Boolean);
    say((warnings.length ? "loaded, with a warning: " + warnings.join("; ") : "loaded") +
        (listed.length ? `; the checker found ${listed.join(" and ")} (listed under the sources)`
                       : ""));
    refresh();
    describeStep();
    await runTests();
    return null;
  }

  async function toggleBreakpoint(row) {
    await ask("toggleBreakpoint", row);
    syncBreakpoints();
  }

  // The rows marked as the machine has its breakpoints, however they were set.
  function syncBreakpoints() {
    breakpoints.clear();
    for (const row of mirror.breakpoints ?? []) breakpoints.add(row);
    for (const [row, item] of rowLines) item.classList.toggle("break", breakpoints.has(row));
    save();
  }

  // A line of the debugger's commands; what it says goes under the command, where the eye is,
  // its lines as the debugger writes them (the status line says it too, in one line).
  async function debuggerCommand(line) {
    if (!line.trim()) return;
    stop();
    const said = await command(() => ask("command", line)) || `${line.trim()}: done`;
    say(said);
    $("command-answer").textContent = said;
    $("command-answer").scrollIntoView({ block: "nearest" });
    syncBreakpoints();
  }

  // A click on a register or a memory word offers the debugger's set for it.
  function offerSet(name, value) {
    const input = $("command");
    input.value = `set ${name} = ${value}`;
    input.focus();
    input.select();
  }

  // --- A link that holds both sources -----------------------------------------------------

  const linkKey = "#sources=";

  // The editors' texts and kinds in the page's address, as base64 of their JSON: nothing is
  // sent anywhere, and the page that opens the link needs no network.
  function shareLink() {
    const texts = JSON.stringify({
      microcode: editors.microcode.text.value, microcodeKind: editors.microcode.kind.value,
      program: editors.program.text.value, programKind: editors.program.kind.value,
      ...(tests ? { tests: $("tests-text").value, testsName: tests.name } : {}),
    });
    const bytes = new TextEncoder().encode(texts);
    let binary = "";
    for (const b of bytes) binary += String.fromCharCode(b);
    const link = location.href.split("#")[0] + linkKey + encodeURIComponent(btoa(binary));
    history.replaceState(null, "", link);
    navigator.clipboard?.writeText(link).catch(() => {});
    say(`a link to both sources is in the address bar (${link.length} characters)`);
    return link;
  }

  // The sources of a link, or null when the address holds none (or not one of ours).
  function linkedSources() {
    if (!location.hash.startsWith(linkKey)) return null;
    try {
      const binary = atob(decodeURIComponent(location.hash.slice(linkKey.length)));
      const texts = JSON.parse(new TextDecoder().decode(
        Uint8Array.from(binary, (c) => c.charCodeAt(0))));
      const kinds = ["source", "raw"];
      if (typeof texts.microcode !== "string" || typeof texts.program !== "string" ||
          !kinds.includes(texts.microcodeKind) || !kinds.includes(texts.programKind) ||
          (texts.tests !== undefined && typeof texts.tests !== "string")) return null;
      return texts;
    } catch {
      return null;
    }
  }

  function examples() {
    return Object.keys(exampleFiles).filter((name) => "prog.s" in exampleFiles[name]).sort();
  }

  // An example's program and the microcode it runs on, as microcode source: the file its .isa
  // names; else the bundled isa.mc where the directory's mpgm.txt is the bundled set's; else
  // that mpgm.txt disassembled.
  async function openExample(name) {
    const read = (file) => exampleFiles[name][file];
    if (name === "isa") {  // the bundled set itself, under whatever program is open
      setEditor("microcode", read("isa.mc"), "source");
      $("examples").value = name;
      return assembleAndLoad();
    }
    const program = read("prog.s");
    const isa = /^\s*\.isa\s+"([^"]+)"/m.exec(program);
    if (isa) {
      setEditor("microcode", read(isa[1]), "source");
    } else if (read("mpgm.txt") === exampleFiles.isa["mpgm.txt"]) {
      setEditor("microcode", exampleFiles.isa["isa.mc"], "source");
    } else {
      const source = await ask("disassemble", read("mpgm.txt"));
      if (source === null) setEditor("microcode", read("mpgm.txt"), "raw");
      else setEditor("microcode", source, "source");
    }
    setEditor("program", program, "source");
    $("examples").value = name;
    return assembleAndLoad();
  }

  // The microcode editor's kind switched: its text turned into the other form, assembled or
  // disassembled, never read as the other; a source that does not assemble stays as it is.
  async function switchMicrocodeKind() {
    const e = editors.microcode;
    const wasOpened = e.text.value === e.openedText;
    if (e.kind.value === "raw") {
      const result = await ask("build", e.text.value, true, "e\n", false);
      if (!result.ok) {
        e.kind.value = "source";
        showMessages(result.messages);
        say("still source: it does not assemble (the errors are listed under it)");
        return;
      }
      e.text.value = result.mpgm;
    } else {
      const source = await ask("disassemble", e.text.value);
      if (source === null) {
        e.kind.value = "raw";
        say("still mpgm.txt: it cannot be read as a control store file");
        return;
      }
      e.text.value = source;
    }
    if (wasOpened) e.openedText = e.text.value;  // the same file in its other form
    drawGutter(e);
    save();
  }

  async function openFiles(files) {
    const replaced = new Set();
    for (const file of files) {
      const text = await file.text();
      const [editor, kind] = file.name.endsWith(".mc") ? ["microcode", "source"]
        : file.name.endsWith(".s") ? ["program", "source"]
        : file.name.endsWith(".obj") ? ["program", "raw"]
        : file.name.endsWith(".t") ? [null, null] : ["microcode", "raw"];
      if (editor === null) {
        setTests(file.name, text);
      } else {
        setEditor(editor, text, kind);
        replaced.add(editor);
      }
    }
    // Both sources replaced: no example is shown any more.
    if (replaced.size === 2) $("examples").value = opened = "";
    return assembleAndLoad();
  }

  // --- The last clocks --------------------------------------------------------------------

  // A line for each command that ran the machine, the newest last: its clock, the row it ran,
  // that row's actions and what changed. A run at full speed is one line; going back takes the
  // lines past the clock it goes back to.
  const historyLength = 100;
  const registerNames = ["Pc", "Ir", "Mar", "Mdr", "p1", "p2", "muxi1", "T", "Z", "S", "rx", "bus"];
  function remember(earlier, now) {
    const body = $("history").tBodies[0];
    while (body.lastElementChild && Number(body.lastElementChild.dataset.clock) > now.clock) {
      body.lastElementChild.remove();
    }
    if (earlier === null || now.clock <= earlier.clock || now.lastRow < 0) return;
    const changed = [];
    for (let i = 0; i < now.R.length; ++i) {
      if (now.R[i] !== earlier.R[i]) changed.push(`R${i} ${earlier.R[i]} → ${now.R[i]}`);
    }
    for (const name of registerNames) {
      if (now[name] !== earlier[name]) changed.push(`${name} ${earlier[name]} → ${now[name]}`);
    }
    const line = document.createElement("tr");
    line.dataset.clock = now.clock;
    const row = Datapath.rowActed(now);
    const did = rowLines.get(row)?.textContent.replace(/^.*?@\d+\s*/, "") ?? "";
    const clocks = now.clock - earlier.clock > 1 ? `${earlier.clock + 1}..${now.clock}` : now.clock;
    for (const text of [clocks, now.lastRow, did, changed.join(", ")]) {
      const cell = document.createElement("td");
      cell.textContent = String(text);
      line.append(cell);
    }
    body.append(line);
    while (body.children.length > historyLength) body.firstElementChild.remove();
    inNextFrame("history", () => { $("history-box").scrollTop = $("history-box").scrollHeight; });
  }

  // --- Tests ------------------------------------------------------------------------------

  function setTests(name, text) {
    tests = { name, text };
    $("tests-name").textContent = name;
    $("tests-text").value = text;
    save();
  }

  // The test file's cases on the loaded microcode, as mpsim-test runs them: its counts line,
  // then each case with its verdict, FILE:LINE and what did not match; a click goes to it.
  async function runTests() {
    const summary = $("tests").querySelector(".summary"), list = $("tests").querySelector(".cases");
    if (tests === null) return;
    tests.text = $("tests-text").value;
    const r = await ask("runTests", tests.name, tests.text);
    summary.textContent = r.errors.length ? r.errors.join("\n")
      : mirror.loaded ? r.summary : "the tests wait for microcode that loads";
    list.replaceChildren(...r.cases.map((c) => {
      const item = document.createElement("li");
      const verdict = { passed: "ok", failed: "FAIL", error: "ERROR", skipped: "skip", todo: "TODO" };
      item.textContent = (c.line > 0 ? `${tests.name}:${c.line}: ` : "") +
                         `${verdict[c.outcome]} ${c.name}`;
      item.className = c.outcome;
      if (c.details.length) {
        const more = document.createElement("div");
        more.className = "details";
        more.textContent = c.details.join("\n");
        item.append(more);
      }
      if (c.line > 0) {
        item.tabIndex = 0;
        const go = () => { $("tests-file").open = true; goToLine($("tests-text"), c.line); };
        item.addEventListener("click", go);
        item.addEventListener("keydown", (e) => { if (e.key === "Enter") go(); });
      }
      return item;
    }));
    save();
  }

  // --- Running ----------------------------------------------------------------------------

  // One command of the machine: what changed is marked against the state before it.
  async function command(run) {
    if (!mirror.loaded) {
      const why = built === null ? notLoaded : "nothing is loaded";
      say(why);
      return why;
    }
    before = shown;  // every change of the machine ends in a refresh
    const said = await run();
    lastSaid = said;
    say(running === "full" ? "running at full speed (Pause or e stops it)"
        : running === "animate" ? "running (Pause or Space stops it)" : said);
    refresh();
    if (shown !== null && running !== "full") remember(before, shown);
    describeStep();
    save();
    return said;
  }

  const stoppedEarly = () => mirror.stopReason !== "done";

  function stop() {
    const wasRunning = running;
    running = null;
    $("run").firstChild.textContent = "Run ";
    if (wasRunning === "full") ask("pause");  // the run's own answer comes first, and ends it
    if (wasRunning === "animate" && mirror.loaded) {
      say(lastSaid);  // where the run stopped
      describeStep();
    }
  }

  // Animated: the microsteps that the speed makes due, at each frame, once the last are done.
  function animate() {
    if (running !== null) return stop();
    running = "animate";
    $("run").firstChild.textContent = "Pause ";
    let last = performance.now(), due = 0;
    const frame = (t) => {
      if (running !== "animate") return;
      due += (t - last) / 1000 * speeds[$("speed").value];
      last = t;
      if (due < 1) return requestAnimationFrame(frame);
      const n = Math.floor(due);
      due -= n;
      act(async () => {
        if (running !== "animate") return;
        await command(() => ask("step", n));
        if (running !== "animate") return;
        if (stoppedEarly()) stop();
        else requestAnimationFrame(frame);
      });
    };
    requestAnimationFrame(frame);
  }

  // At full speed, in the worker's slices: each is drawn as it comes, and the run's answer says
  // where it stopped (at its end, a breakpoint, or because the page asked something else).
  let runs = 0;  // the runs at full speed begun, so that a run's answer knows it is the last
  let runEnds = null;  // resolves once the last run's answer is shown
  function runToEnd() {
    stop();
    if (!mirror.loaded) return;
    running = "full";
    const run = ++runs, start = shown;
    $("run").firstChild.textContent = "Pause ";
    markInstruction(-1);
    before = shown;
    say("running at full speed (Pause or e stops it)");
    runEnds = ask("go").then((said) => {
      if (run !== runs) return;  // a later run has begun
      if (running === "full") {  // it stopped by itself
        running = null;
        $("run").firstChild.textContent = "Run ";
      }
      lastSaid = said;
      before = shown;
      refresh();  // which marks the instruction again
      if (shown !== null) remember(start, shown);  // the whole run, one line
      say(said);
      describeStep();
      save();
    });
  }
  function runGoesOn(progress) {
    mirror = progress;
    if (progress.store) store = progress.store;
    before = shown;
    refresh();
  }

  // --- Wiring -----------------------------------------------------------------------------

  const actions = {
    microstep: () => { stop(); return command(() => ask("step", 1)); },
    instruction: () => { stop(); return command(() => ask("next", 1)); },
    run: animate,
    end: () => (running === "full" ? stop() : runToEnd()),
    back: () => { stop(); return command(() => ask("back", 1)); },
    reset: () => reset(),
    radix: () => { hex = !hex; showRadix(); refresh(); save(); },
    assemble: assembleAndLoad,
  };
  // A click stops a run at once (a pause does nothing more); what it asks of the machine
  // waits its turn.
  function doAction(name) {
    const pauses = (name === "run" && running !== null) || (name === "end" && running === "full");
    const ended = running === "full" && name !== "radix" ? act(() => runEnds) : null;
    if (name !== "radix") stop();
    return pauses ? ended : act(actions[name]);
  }
  for (const id of Object.keys(actions)) $(id).addEventListener("click", () => doAction(id));
  const keys = { s: "microstep", n: "instruction", " ": "run", e: "end", b: "back", r: "reset", h: "radix" };
  document.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      return doAction("assemble");
    }
    // Letters go to what takes text; the speed slider takes only its arrows.
    const typing = event.target.closest("textarea, input:not([type=range]), select");
    const pressing = event.key === " " && event.target.closest("button, label.button, [role=option], li");
    if (typing || pressing || event.ctrlKey || event.metaKey || event.altKey || !keys[event.key])
      return;
    event.preventDefault();
    doAction(keys[event.key]);
  });
  const speedText = () => { $("speed-text").textContent = `${speeds[$("speed").value]}/s`; };
  $("speed").addEventListener("input", () => { speedText(); save(); });
  $("save-console").addEventListener("click", () => act(async () => {
    download("console.txt", await ask("console"));
  }));
  $("run-tests").addEventListener("click", () => act(runTests));
  for (const button of document.querySelectorAll(".save-file")) {
    button.addEventListener("click", () => {
      const e = editors[button.dataset.editor];
      download(e.names[e.kind.value], e.text.value);
    });
  }
  $("share").addEventListener("click", shareLink);
  $("command-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const line = $("command").value;
    act(() => debuggerCommand(line));
  });
  // The memory as instructions comes with the machine's next answer: one is asked for.
  $("memory-view").addEventListener("change", () => act(async () => {
    if (mirror.loaded) await ask("loaded");
    refresh();
  }));
  for (const box of svg.querySelectorAll("g.reg[id^=box-]")) {
    const name = box.id.slice(4);
    const register = /^R(\d)$/.exec(name);
    box.addEventListener("click", () => {
      if (!shown) return;
      if (register) offerSet(name, shown.R[Number(register[1])]);
      else if (name in shown) offerSet(name, shown[name]);
    });
  }
  $("memory").addEventListener("click", (event) => {
    const a = event.target.id?.startsWith("m") ? Number(event.target.id.slice(1)) : NaN;
    if (shown && a >= 0) offerSet(`M[${a}]`, shown.M[a]);
  });
  // A wire's tooltip: the row that lit it, as explain says it, else the positions that would.
  const wires = [...svg.querySelectorAll("[data-lit-by]")];
  const doing = await ask("positionsDoing",
                          [...new Set(wires.flatMap((w) => w.dataset.litBy.split("|")))]);
  for (const wire of wires) {
    const title = document.createElementNS("http://www.w3.org/2000/svg", "title");
    wire.append(title);
    const by = wire.dataset.litBy.split("|").map((a) => doing[a]);
    wire.addEventListener("mouseenter", () => {
      title.textContent = wire.classList.contains("active") && shown
        ? mirror.explained : `lit by:\n${by.join("\n")}`;
    });
  }
  $("open").addEventListener("change", (event) => {
    const files = [...event.target.files];
    act(() => openFiles(files));
  });
  // Another example replaces both editors: edits made since the last one opened are asked for
  // (what a reload brings back counts as opened).
  for (const e of Object.values(editors)) e.openedText ??= e.text.value;
  let opened = $("examples").value;
  $("examples").addEventListener("change", (event) => {
    const name = event.target.value;
    if (!name) return;
    const edited = Object.values(editors).some((e) => e.text.value !== e.openedText);
    if (edited && !window.confirm(`Open ${name}? The edits in the editors are lost.`)) {
      event.target.value = opened;
      return;
    }
    opened = name;
    act(() => openExample(name));
  });
  for (const e of Object.values(editors)) {
    e.text.addEventListener("input", () => { drawGutter(e); save(); });
    e.text.addEventListener("scroll", () => {
      followText(e);
    });
    if (e === editors.microcode) e.kind.addEventListener("change", () => act(switchMicrocodeKind));
    else e.kind.addEventListener("change", save);
  }

  // --- Start: the page as it was left, else the first example -----------------------------

  // The machine brought back to microstep `clock` by running it again, where that takes a
  // moment; a longer run starts over and says so.
  async function replayTo(clock) {
    const start = performance.now();
    let done = 0;
    while (done < clock && performance.now() - start < 200) {
      await ask("run", Math.min(clock - done, 1 << 20));
      const now = mirror.loaded ? mirror.state.clock : done;
      if (now === done) break;  // it ended or stopped before
      done = now;
    }
    if (done < clock) {
      await reset();
      say(`started over: the run was at microstep ${clock}, too far to replay in a moment`);
    }
  }

  buildMemory();
  buildMemoryCode();
  for (const name of examples()) $("examples").append(new Option(name, name));
  $("examples").append(new Option("isa (the bundled set)", "isa"));
  $("speed").value = saved.speed ?? 4;
  speedText();
  showRadix();
  // A link's sources, over what the page holds; the address then drops them, so that a
  // reload keeps what is edited after.
  function openLink(linked) {
    if (typeof linked.tests === "string") {
      const name = String(linked.testsName || "tests.t").replace(/[^\w.-]/g, "_");
      setTests(name.endsWith(".t") ? name : name + ".t", linked.tests);
    }
    setEditor("microcode", linked.microcode, linked.microcodeKind);
    setEditor("program", linked.program, linked.programKind);
    $("examples").value = opened = "";
    history.replaceState(null, "", location.href.split("#")[0]);
    return assembleAndLoad();
  }
  window.addEventListener("hashchange", () => {
    const linked = linkedSources();
    if (!linked) return;
    const edited = Object.values(editors).some((e) => e.text.value !== e.openedText);
    if (!edited || window.confirm("Open the link's sources? The edits in the editors are lost.")) {
      act(() => openLink(linked));
    }
  });
  if (tests !== null) setTests(tests.name, tests.text);  // kept from the last visit
  await act(async () => {
    const linked = linkedSources();
    if (linked) {
      await openLink(linked);
    } else if (typeof saved.microcode === "string") {
      setEditor("microcode", saved.microcode, saved.microcodeKind || "source");
      setEditor("program", saved.program || "", saved.programKind || "source");
      await assembleAndLoad();
      if (saved.clock > 0 && mirror.loaded) await replayTo(saved.clock);  // before the breakpoints
    } else {
      await openExample("first");
    }
    for (const row of breakpoints) await ask("toggleBreakpoint", row);
    if (mirror.loaded) showRows();
    refresh();
  });

  // For scripts and tests: the machine without the page's controls. What changes the machine
  // answers with a promise, once the page shows its outcome; state() answers at once, from
  // what the page shows.
  window.mpsim = {
    load: (mpgm, obj) => act(() => {
      setEditor("microcode", mpgm, "raw");
      setEditor("program", obj, "raw");
      return assembleAndLoad();
    }),
    run: (maxMicrosteps) => act(async () => {
      await command(() => ask("run", maxMicrosteps));
      return ask("console");
    }),
    step: (n = 1) => act(() => command(() => ask("step", n))),
    back: (n = 1) => act(() => command(() => ask("back", n))),
    console: () => act(() => ask("console")),
    state,
    examples,
    openExample: (name) => act(() => openExample(name)),
    openTests: (name, text) => act(() => { setTests(name, text); return runTests(); }),
    shareLink,
    // Resolves once everything asked before it is done and shown (in the next frame).
    idle: () => act(() => new Promise(requestAnimationFrame)),
  };
  document.body.dataset.ready = "true";
})();
