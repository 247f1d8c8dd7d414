// The command line a file is converted by, as one would type it in a shell:
// zelk [switches] NAME.

// The switches the form gives, in the order the program's help lists them.
export function switches(form) {
  const args = [];
  if (form.elements.D.checked) args.push('-D');
  if (form.elements.W.checked) args.push('-W');
  if (form.elements.M.value !== '') args.push('-M' + form.elements.M.value);
  if (form.elements.V.checked) args.push('-V');
  if (form.elements.$.checked) args.push('-$');
  return args;
}

// A name that the program would take for a switch is given as ./name, as
// one would type it in a shell.
export function nameArgument(name) {
  return name.startsWith('-') || name.startsWith('/') ? './' + name : name;
}

export function shellQuote(word) {
  return /^[A-Za-z0-9_.,:+=@%\/-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
}

// The command shown for an argument list.
export const commandOf = (args) => ['zelk'].concat(args).map(shellQuote).join(' ');
