// The drawing of the datapath: the wires that the last microstep used, lit, and every value,
// marked where it changed. What the row did comes from the machine's row model (the actions
// that took effect, each with the position that decided it); a wire's data-lit-by names the
// actions that make it active, and data-from and data-to its ends: the register wires are
// drawn to the register that rx, r1 or r2 names.
"use strict";

const Datapath = (() => {
  const registerCount = 8;
  const shown = ["bus", "rx", "Pc", "Ir", "Mar", "Mdr", "p1", "p2", "muxi1", "T", "Z", "S", "mpc"];

  // A machine word: in hex marked as such, "0x1f". Row numbers (mpc) and register numbers (rx)
  // are always decimal, as the control store and the registers are numbered.
  function format(value, hex) {
    return hex ? "0x" + (value >>> 0).toString(16) : String(value);
  }
  const numbering = new Set(["mpc", "rx"]);

  function drawRegisters(svg) {
    const group = svg.querySelector("#registers");
    for (let i = 0; i < registerCount; ++i) {
      const y = 30 + 28 * i;
      group.insertAdjacentHTML("beforeend",
        `<g class="reg" id="box-R${i}"><rect x="30" y="${y}" width="120" height="24"/>` +
        `<text class="name" x="36" y="${y + 17}">R${i}</text>` +
        `<text class="value" id="val-R${i}" x="144" y="${y + 17}" text-anchor="end"/></g>`);
    }
  }

  // A text that shows the machine, marked so that clear() empties it.
  // A grid of the 36 positions, numbered, each named in its tooltip (`names`, by number).
  function drawPositions(svg, names) {
    const group = svg.querySelector("#positions");
    for (let p = 0; p < 36; ++p) {
      const x = 606 + 34 * (p % 6), y = 284 + 30 * Math.floor(p / 6);
      group.insertAdjacentHTML("beforeend",
        `<g class="position" id="position-${p}"><title></title>` +
        `<rect x="${x}" y="${y}" width="30" height="26"/>` +
        `<text x="${x + 15}" y="${y + 17}" text-anchor="middle">${p}</text></g>`);
      group.lastElementChild.querySelector("title").textContent = names[p];
    }
  }

  // The positions of row `row` as it is held ("" for a trap state): asserted ones marked.
  function showPositions(svg, row, bits) {
    setText(svg, "positions-title", bits ? `row ${row}: its positions` : `${rowName(row)}: no positions`);
    for (let p = 0; p < 36; ++p) {
      svg.getElementById(`position-${p}`).classList.toggle("on", bits[p] === "1");
    }
  }

  function setText(svg, id, text) {
    const e = svg.getElementById(id);
    if (e.textContent !== text) e.textContent = text;
    e.dataset.machine = "";
  }

  // `now` and `before`: machine states; `row`: the row model of the row that the last
  // microstep ran (no actions when there is none).
  // A register wire drawn from or to the register that rx, r1 or r2 names now; `path` takes
  // the middle of that register's box.
  function placeRegisterWire(svg, id, register, path, end) {
    const wire = svg.getElementById(id);
    const d = path(42 + 28 * register);
    if (wire.getAttribute("d") !== d) wire.setAttribute("d", d);
    wire.dataset[end] = "R" + register;
  }

  function show(svg, now, before, row, hex) {
    const acted = new Map(row.actions.map((a) => [a.action, a.position]));
    const did = (action) => acted.has(action) || row.next === action;
    for (const wire of svg.querySelectorAll("[data-lit-by]")) {
      wire.classList.toggle("active", wire.dataset.litBy.split("|").some(did));
    }
    const f = now.fields;
    placeRegisterWire(svg, "wire-r-to-bus", now.rx, (y) => `M150,${y - 6} H200`, "from");
    placeRegisterWire(svg, "wire-bus-to-r", now.rx, (y) => `M200,${y + 6} H150`, "to");
    placeRegisterWire(svg, "wire-r1-to-p1", f.r1, (y) => `M30,${y - 4} H18 V366 H30`, "from");
    placeRegisterWire(svg, "wire-r2-to-p1", f.r2, (y) => `M30,${y + 4} H8 V378 H30`, "from");
    placeRegisterWire(svg, "wire-r2-to-muxi1", f.r2, (y) => `M150,${y} H172 V422 H150`, "from");
    // R[r1] above its register, R[r2] below its own, or above it where r1's label would sit
    // there (r1 = r2 + 1).
    svg.getElementById("label-r1").setAttribute("y", 42 + 28 * f.r1 - 8);
    svg.getElementById("label-r2").setAttribute("y", 42 + 28 * f.r2 + (f.r1 === f.r2 + 1 ? -8 : 16));

    const changed = (name) => before !== null && before[name] !== now[name];
    for (const name of shown) {
      setText(svg, "val-" + name, numbering.has(name) ? String(now[name]) : format(now[name], hex));
      svg.getElementById("box-" + name)?.classList.toggle("changed", changed(name));  // the bus has no box
    }
    const used = new Set();
    if (did("bus_from_r") || did("r_from_bus")) used.add(now.rx);
    if (did("p1_from_r1")) used.add(f.r1);
    if (did("p1_from_r2") || did("muxi1_from_r2")) used.add(f.r2);
    for (let i = 0; i < registerCount; ++i) {
      setText(svg, "val-R" + i, format(now.R[i], hex));
      const box = svg.getElementById("box-R" + i);
      box.classList.toggle("changed", before !== null && before.R[i] !== now.R[i]);
      box.classList.toggle("used", used.has(i));
    }

    setText(svg, "ir-fields", (f.op === 7
      ? `op 7  xop ${f.xop}  r1 ${f.r1}  r2 ${f.r2}  low ${f.low}`
      : `op ${f.op}  r ${f.r}  ads ${f.ads}`));
    setText(svg, "ir-instruction", now.instruction);
    // The texts are the deciding positions' names: "rx <- r1" shows r1, "T <- p1 + p2" p1 + p2.
    const select = ["select_r", "select_r1", "select_r2"].find(did);
    setText(svg, "rx-field", select ? acted.get(select).slice(6) : "");
    setText(svg, "ir-source", did("bus_from_ads") ? "ads" : did("bus_from_low") ? "low" : "");
    const alu = ["alu_pass", "alu_add", "alu_subtract", "alu_increment"].find(did);
    setText(svg, "alu-op", alu ? acted.get(alu).slice(5) : "");
    const address = now.Mar & 1023;
    setText(svg, "memory-at", `M[${address}] = ${format(now.M[address], hex)}`);
    setText(svg, "memory-op", did("read") ? "read" : did("write") ? "write" : "");

    const printed = rowActed(now) !== now.lastRow;  // the print trap, then row 0's actions
    setText(svg, "control-row",
            now.lastRow >= 0 ? `ran ${rowName(now.lastRow)}${printed ? " + row 0" : ""}` : "");
    // By the deciding jump's name, "goto unless cond" as "unless" to keep within the box.
    const by = row.nextPosition.replace("goto unless cond", "unless");
    setText(svg, "control-next", `next: ${rowName(now.mpc)}` + (by ? ` (${by})` : ""));
    setText(svg, "control-clock", `clock ${now.clock}`);
    setText(svg, "control-instructions", `instructions ${now.ninst}`);
    setText(svg, "condition", did("next_jump_unless") ? condition(f.r, now.conditionHolds) : "");
  }

  // The condition that the r field names, in words, and what it makes of the jump (the core
  // says whether it holds, on the flags after the row): "goto unless cond" jumps when it fails.
  const conditions = ["always", "Z", "not Z", "S", "S or Z", "not S, or Z", "not S", "never"];
  function condition(r, holds) {
    return `${conditions[r]}: ${holds ? "holds, no jump" : "fails, jump"}`;
  }

  // The row whose actions the last microstep took: the print trap goes on with row 0's in the
  // same clock (the stop trap and "undef opcode" end the run).
  const trapState = 34;
  const rowActed = (now) => (now.lastRow === trapState && !now.ended ? 0 : now.lastRow);

  function rowName(mpc) {
    return mpc === trapState ? "34 trap" : mpc === trapState + 1 ? "35 undef" : `row ${mpc}`;
  }

  // No machine loaded: no value, no lit wire, no mark.
  function clear(svg) {
    for (const wire of svg.querySelectorAll(".active")) wire.classList.remove("active");
    for (const box of svg.querySelectorAll(".changed, .used, .on")) {
      box.classList.remove("changed", "used", "on");
    }
    for (const text of svg.querySelectorAll("text[data-machine]")) text.textContent = "";
  }

  return { drawRegisters, drawPositions, show, showPositions, clear, format, rowActed };
})();
