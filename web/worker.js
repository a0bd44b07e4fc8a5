// The machine's own thread: the compiled core's PageMachine, so that no run, however long,
// holds the page. The page asks {id, method, args, want}; each answer, in the order asked, is
// {id, result, view}: the method's result and the machine as it is after it, which the page
// draws from. At the start it says {ready} with what the page needs once: the examples' files
// and the names of the positions.
"use strict";

createMpsim().then((core) => {
  const machine = new core.PageMachine();
  let storeSent = null;  // the control store as last sent to the page, as its rows' text

  // The examples, {name: {file: text}}: the page offers them in its menu.
  function examples() {
    const all = {};
    for (const name of core.FS.readdir("/examples")) {
      if (name.startsWith(".")) continue;
      const files = {};
      for (const file of core.FS.readdir(`/examples/${name}`)) {
        const path = `/examples/${name}/${file}`;
        if (core.FS.isFile(core.FS.stat(path).mode)) {
          files[file] = core.FS.readFile(path, { encoding: "utf8" });
        }
      }
      all[name] = files;
    }
    return all;
  }

  // The machine as the page shows it. The control store's rows, their models and positions
  // come only when the store has changed; the memory as instructions only when it is shown.
  function view(want) {
    const state = machine.state();
    state.R = Array.from(state.R);  // views of the module's memory, copied at once
    state.M = Array.from(state.M);
    if (!machine.loaded()) {  // the registers as they were left, for scripts that ask
      storeSent = null;
      return { loaded: false, state };
    }
    const v = {
      loaded: true, state, stopReason: machine.stopReason(),
      instructionAddress: machine.instructionAddress(),
      consoleTail: machine.consoleTail(want.consoleLines),
      explained: state.lastRow >= 0 ? machine.explain(state.lastRow) : "",
      breakpoints: machine.breakpointRows(),
    };
    if (want.code) v.code = machine.memoryInstructions();
    const rows = machine.rows();
    if (rows !== storeSent) {
      storeSent = rows;
      const models = [], positions = [];
      for (let row = 0; row < 36; ++row) {
        models.push(machine.rowModel(row));
        positions.push(machine.rowPositions(row));
      }
      v.store = { rows, models, positions };
    }
    return v;
  }

  // A run at full speed ("go"): slices of about 30 ms, each followed by the machine as it is
  // then ({progress}), with the page's messages taken between two, until the run stops (at its
  // end, a breakpoint, a full console) or a request that changes the machine comes; then the
  // answer to "go", before that request's. "pause" is such a request that does nothing more.
  let going = null;  // {id, want, slice, said}
  const nextSlice = new MessageChannel();  // not held back as nested timeouts are
  nextSlice.port1.onmessage = () => {
    if (going === null) return;
    try {
      const start = performance.now();
      const said = machine.run(going.slice);
      const took = performance.now() - start;
      if (machine.stopReason() !== "done") return finish(said);
      going.said = said;
      going.slice = Math.max(1 << 10, Math.min(2 ** 31, Math.round(going.slice * 30 / Math.max(took, 1))));
      self.postMessage({ progress: view(going.want) });
      nextSlice.port2.postMessage(null);
    } catch (e) {
      failed(going.id, e);
    }
  };
  function finish(said = going.said) {
    const { id, want } = going;
    going = null;
    self.postMessage({ id, result: said, view: view(want) });
  }
  const leavesTheMachine = new Set(["explain", "console", "positionsDoing"]);

  // What the page may ask beyond the machine's own methods.
  const extra = {
    positionsDoing: (names) => Object.fromEntries(
      names.map((name) => [name, core.PageMachine.positionsDoing(name)])),
    pause: () => null,
  };

  self.onmessage = ({ data: { id, method, args, want } }) => {
    try {
      if (going !== null && !leavesTheMachine.has(method)) finish();
      if (method === "go") {
        going = { id, want, slice: 1 << 16, said: "" };
        nextSlice.port2.postMessage(null);
        return;
      }
      const result = method in extra ? extra[method](...args) : machine[method](...args);
      self.postMessage({ id, result, view: view(want) });
    } catch (e) {
      failed(id, e);
    }
  };
  // A fault of the core: the page says so rather than wait for ever.
  function failed(id, e) {
    going = null;
    self.postMessage({ id, error: String(e?.message ?? e), view: { loaded: false } });
  }
  self.postMessage({
    ready: { examples: examples(), positionNames: core.PageMachine.positionNames() },
  });
});
