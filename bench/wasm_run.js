// Runs the WebAssembly build of zelk under Node the way the page runs it
// (web/wasi.js: a fresh instance per file, an in-memory file system), for
// bench/wasm_vs_native.sh.
//
// usage: node bench/wasm_run.js ZELK.wasm ZELK.dat RUNS INPUT.mid OUTPUT.zlk [SWITCH...]
// Prints one line: the milliseconds to compile the module, then for each run
// the milliseconds from reading INPUT to OUTPUT written (instance, conversion
// and the score's write included). Exits 1 if the program does not exit 0.
'use strict';
const fs = require('fs');
const path = require('path');
async function main() {
  // The page's WASI host, an ES module.
  const { runZelk, CATALOG_PATH } = await import('../web/wasi.js');
  const [wasmFile, catalogFile, runsText, input, output, ...switches] = process.argv.slice(2);
  let t = process.hrtime.bigint();
  const ms = () => {
    const now = process.hrtime.bigint();
    const d = Number(now - t) / 1e6;
    t = now;
    return d.toFixed(1);
  };
  const wasmModule = new WebAssembly.Module(fs.readFileSync(wasmFile));
  const catalog = fs.readFileSync(catalogFile);
  const times = [ms()];
  for (let i = 0; i < Number(runsText); ++i) {
    const name = path.basename(input);
    const r = runZelk(wasmModule, { args: switches.concat([name]), files: { [CATALOG_PATH]: catalog, [name]: fs.readFileSync(input) } });
    if (r.status !== 0 || r.outputs.length !== 1) {
      process.stderr.write(Buffer.from(r.stderr));
      process.exit(1);
    }
    const fd = fs.openSync(output, 'w');
    for (const part of r.outputs[0].parts) fs.writeSync(fd, part);
    fs.closeSync(fd);
    times.push(ms());
  }
  console.log(times.join(' '));
}

main();
