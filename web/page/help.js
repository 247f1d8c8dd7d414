// The switches' help texts are the program's own: its help (zelk -?) gives
// them once the module is loaded. The footer's version is what zelk
// --version prints. Then data-help="loaded" on the root.

// form: the switches' form (its [data-help=LETTER] spans); version: the
// footer's element; app: the root.
export function loadHelp(form, version, app) {
  const decoder = new TextDecoder();
  const helpWorker = new Worker('worker.js', { type: 'module' });
  helpWorker.onmessage = (event) => {
    const m = event.data;
    if (m.type !== 'result') return;
    const text = decoder.decode(m.stdout).replace(/\r\n/g, '\n');
    if (m.id === 1) {
      version.textContent = text.trim();
      app.dataset.help = 'loaded';
      helpWorker.terminate();
      return;
    }
    for (const line of text.split('\n')) {
      const match = /^ {2}-(\S)\S*\s{2,}(.*)$/.exec(line);
      if (!match) continue;
      const span = form.querySelector('[data-help="' + match[1] + '"]');
      if (span) span.textContent = match[2];
    }
    helpWorker.postMessage({ id: 1, args: ['--version'] });
  };
  helpWorker.postMessage({ id: 0, args: ['-?'] });
}
