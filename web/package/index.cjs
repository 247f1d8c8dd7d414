// zelk for CommonJS: require('zelk') gives the same calls as the module,
// each giving a promise (the module is loaded by the first call).
'use strict';

const loading = import('./node.js');

// A failure of a conversion (the module's ZelkError): `instanceof` knows it
// by its name, as the module's class is loaded only with the module.
class ZelkError extends Error {
  static [Symbol.hasInstance](error) {
    return error instanceof Error && error.name === 'ZelkError';
  }
}

module.exports = {
  convert: (...args) => loading.then((zelk) => zelk.convert(...args)),
  toMidi: (...args) => loading.then((zelk) => zelk.toMidi(...args)),
  run: (...args) => loading.then((zelk) => zelk.run(...args)),
  load: () => loading.then((zelk) => zelk.load()),
  ZelkError,
};
