// The drawing of the datapath: the wires that the last microstep used, lit, and every value,
// marked where it changed. Which wire a position drives is the drawing's data-lit-by: the
// names of the positions, as the machine's table gives them, or "group:N" for any of a group.
"use strict";

const Datapath = (() => {
  const registerCount = 8;
  const shown = ["bus", "rx", "Pc", "Ir", "Mar", "Mdr", "p1", "p2", "muxi1", "T", "Z", "S", "mpc"];

  function format(value, hex) {
    return hex ? (value >>> 0).toString(16) : String(value);
  }

  // The positions that act in a row: every asserted one, but within a group that drives one
  // value only the highest (the machine's rule).
  function acting(bits, positions) {
    const names = new Set(), groups = new Set();
    for (let n = positions.length - 1; n >= 0; --n) {
      const p = positions[n];
      if (bits[n] !== "1") continue;
      if (p.chooser && groups.has(p.group)) continue;
      groups.add(p.group);
      names.add(p.name);
    }
    return { names, groups };
  }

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

  function setText(svg, id, text) {
    const e = svg.getElementById(id);
    if (e.textContent !== text) e.textContent = text;
  }

  // `now` and `before`: machine states; `bits`: the 36 positions of the row that the last
  // microstep ran ("" when there is none).
  function show(svg, now, before, bits, positions, hex) {
    const { names, groups } = acting(bits, positions);
    for (const wire of svg.querySelectorAll("[data-lit-by]")) {
      const lit = wire.dataset.litBy.split("|").some(
        (k) => names.has(k) || (k.startsWith("group:") && groups.has(k.slice(6))));
      wire.classList.toggle("lit", lit);
    }

    const changed = (name) => before !== null && before[name] !== now[name];
    for (const name of shown) {
      setText(svg, "val-" + name, format(now[name], hex));
      svg.getElementById("box-" + name)?.classList.toggle("changed", changed(name));  // the bus has no box
    }
    const f = now.fields;
    const used = new Set();
    if (names.has("bus <- R[rx]") || names.has("R[rx] <- bus")) used.add(now.rx);
    if (names.has("p1 <- R[r1]") || names.has("muxi1 <- R[r2]")) used.add(f.r1);
    if (names.has("p1 <- R[r2]") || names.has("muxi1 <- R[r2]")) used.add(f.r2);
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
    const select = ["rx <- r", "rx <- r1", "rx <- r2"].find((n) => names.has(n));
    setText(svg, "rx-field", select ? select.slice(6) : "");
    setText(svg, "ir-source", names.has("bus <- ads") ? "ads" : names.has("bus <- low") ? "low" : "");
    const alu = positions.find((p) => p.group === "alu" && names.has(p.name));
    setText(svg, "alu-op", alu ? alu.name.slice(5) : "");
    const address = now.Mar & 1023;
    setText(svg, "memory-at", `M[${address}] = ${format(now.M[address], hex)}`);
    setText(svg, "memory-op", names.has("read") ? "read" : names.has("write") ? "write" : "");

    setText(svg, "control-row", now.lastRow >= 0 ? `ran ${rowName(now.lastRow)}` : "");
    const how = ["goto unless cond", "goto", "decode"].filter((n) => names.has(n));
    setText(svg, "control-next", `next: ${rowName(now.mpc)}` + (how.length ? ` (${how.join(", ")})` : ""));
    setText(svg, "control-clock", `clock ${now.clock}`);
    setText(svg, "control-instructions", `instructions ${now.ninst}`);
    setText(svg, "condition", names.has("goto unless cond") ? `condition r ${f.r}` : "");
  }

  function rowName(mpc) {
    return mpc === 34 ? "34, the trap" : mpc === 35 ? "35, undefined op" : `row ${mpc}`;
  }

  return { drawRegisters, show, format };
})();
