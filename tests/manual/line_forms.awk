# Sorts lines of a score by their form: the command word or the shape of the
# line, such as "@G", "${CONTROL-CHANGE:", "note entry" or "#BEAT".
#   awk -f line_forms.awk SCORE...          one line per form met in the
#                                           scores, with its first example:
#                                           KEY<TAB>FILE:LINE<TAB>the line
#   awk -v tags=1 -f line_forms.awk FILE    the same for the manual's examples
#                                           of forms, one a line, without the
#                                           track number (tabs shown as spaces)
# A line can hold several forms: trace entries of -$, then the command, then
# a comment (the -V echo, a parameter, a key name, a tempo); each is printed.
# A line of no known form is printed with the key "UNCLASSIFIED".

function emit(key) {
  if (!(key in seen)) {
    seen[key] = 1
    print key "\t" FILENAME ":" FNR "\t" whole
  }
}

function comment(  m) {
  # The comments that follow a command, the last one first.
  if (match(c, /[\t ]+; @G *[0-9]+, *[0-9]+$/)) { emit("; @G (-V)"); c = substr(c, 1, RSTART - 1) }
  if (match(c, /[\t ]+; RPN RESET$/)) { emit("; RPN RESET"); c = substr(c, 1, RSTART - 1); return }
  if (match(c, /[\t ]+; [A-Z][A-Z ]*[A-Z]( of DRUM TONE\(.*\))? = -?[0-9]+$/)) {
    # The parameter's name: "; VIBRATE RATE =", "; LEVEL of DRUM TONE(".
    m = substr(c, RSTART, RLENGTH)
    sub(/^[\t ]+/, "", m)
    if (!sub(/\(.*$/, "(", m)) sub(/ = -?[0-9]+$/, " =", m)
    emit(m)
    c = substr(c, 1, RSTART - 1)
    return
  }
  if (match(c, /[\t ]+; [A-G][-+ ] (Major|Minor)$/)) { emit("; key name"); c = substr(c, 1, RSTART - 1); return }
  if (match(c, / ; T[0-9]+$/)) { emit("; T (tempo)"); c = substr(c, 1, RSTART - 1) }
}

function long_command(  word, name) {
  word = c
  sub(/:.*$/, ":", word)
  if (word ~ /^\$\{ROLAND-GS-X-CH-/) {
    emit("${ROLAND-GS-X-CH-")
    name = word; sub(/^\$\{ROLAND-GS-X-CH-/, "", name); sub(/:$/, "", name)
    emit("GS " name)
  } else if (word ~ /^\$\{ROLAND-GS-X-/ && word != "${ROLAND-GS-X-RESET:" && word != "${ROLAND-GS-X-DISPLAY:") {
    name = word; sub(/^\$\{ROLAND-GS-X-/, "", name); sub(/:$/, "", name)
    emit("GS " name)
  } else {
    emit(word)
  }
}

FNR == 1 { header = 1 }

{
  whole = $0
  # Every line of a score ends in CR LF, but the last line of a score that
  # a diagnostic cut short: it holds what was written of it.
  if (!sub(/\r$/, "", whole) && !tags) { emit("cut short"); next }
  c = whole
  if (!tags) {
    # The start of the score runs up to the first line of a track.
    if (sub(/^[0-9]+\t/, "", c)) header = 0
  } else {
    sub(/^       /, "", c)
  }
  traced = 0
  if (index(c, "[")) {
    if (c ~ /\[Read:\$[0-9A-F][0-9A-F]\]/) emit("[Read:")
    if (c ~ /\[Delta:-?[0-9]+\]/) emit("[Delta:")
    if (c ~ /\[Noteon:[0-9]+\]/) emit("[Noteon:")
    if (c ~ /\[Noteoff:[0-9]+\]/) emit("[Noteoff:")
    traced = gsub(/\[(Read:\$[0-9A-F][0-9A-F]|Delta:-?[0-9]+|Noteon:[0-9]+|Noteoff:[0-9]+)\]/, "", c)
  }
  comment()

  if (c == "") emit(traced ? "trace line" : "empty line")
  else if (c ~ /^;[\t ]+Converted by ZELK$/) emit("; Converted by ZELK")
  else if (c ~ /^;[\t ]+Number of track : [0-9]+$/) emit("; Number of track :")
  else if (c ~ /^#(FORMAT|DIVISION|INCLUDE|TEMPO-M|BEAT|KEY|MUSIC-NAME|COPYRIGHT|PROGRAMMER|INSTRUMENT|MEMO)[\t ]/) {
    m = c; sub(/[\t ].*$/, "", m); emit(m)
  }
  else if (c ~ /^;#TEMPO[\t ]+[0-9]+$/) emit(";#TEMPO")
  else if (c ~ /^[\t ]*; Meas +[0-9]+$/) emit("; Meas")
  else if (c ~ /^[\t ]*; Meas +[0-9]+ \.\.\. [0-9]+: [0-9]+ comments left out$/) emit("; Meas ... left out")
  else if (c ~ /^; Unknown Command:\$[0-9A-F][0-9A-F]$/) emit("; Unknown Command:")
  else if (c ~ /^;[\t ]+[^\t ]/) emit("; INFO text")
  else if (c == "@%0 @Q0 Q0 L0,0 L*0 L!0 O3 U64 @[3 @]3 @<+1 @>-1") emit("initialisation line")
  else if (c ~ /^ R[0-9]+$/) emit("opening rest")
  else if (c ~ /^R[0-9]+$/) emit("R")
  else if (c ~ /^o-?[0-9]+[a-g][ +-] \( *[0-9]+(, *[0-9]+)?\)[0-9]+,[0-9]+$/) emit("note entry")
  else if (c ~ /^o-?[0-9]+[a-g][ +-]\*( |\( *[0-9]+\))[0-9]+$/) emit("entry of length 0")
  else if (c ~ /^! +[0-9]+\( *[0-9]+(, *[0-9]+)?\)[0-9]+,[0-9]+$/) emit("! note entry")
  else if (c ~ /^!\* *[0-9]+( |\( *[0-9]+\))[0-9]+$/) emit("!* entry of length 0")
  else if (c ~ /^o-?[0-9]+[a-g][ +-]!\( *[0-9]+\)$/) emit("key pressure")
  else if (c ~ /^!! *[0-9]+\( *[0-9]+\)$/) emit("!! key pressure")
  else if (c ~ /^@Z *[0-9]+$/) emit("@Z")
  else if (c == "@E") emit("@E")
  else if (c ~ /^@ *[0-9]+$/) emit("@ (program)")
  else if (c ~ /^@C *[0-9]+$/) emit("@C")
  else if (c ~ /^@B *-?[0-9]+$/) emit("@B")
  else if (c ~ /^@G *[0-9]+, *[0-9]+$/) emit("@G")
  else if (c ~ /^V *[0-9]+$/) emit("V")
  else if (c ~ /^P *[0-9]+$/) emit("P")
  else if (c ~ /^W *[0-9]+$/) emit("W")
  else if (c ~ /^X (\$[0-9A-F][0-9A-F](,\$[0-9A-F][0-9A-F])*,?)?$/) emit("X")
  else if (c ~ /^[$@]\{[A-Z0-9-]+:.*\}$/) long_command()
  # A song text of the start of the score is copied byte for byte: a line
  # feed in it goes on on a line of its own.
  else if (header && !tags) emit("song text continued")
  else emit("UNCLASSIFIED")
}
