# One program's or command's --help, as the roff of its man page: the lists of options and
# arguments as tagged paragraphs, the usage as a synopsis, the rest as text. Reads the help
# of the four programs' parsers (CLI11's and Qt's layouts and the station's own), whose
# lists all put an entry at two spaces and its continuation further in.
#   awk -v part=synopsis|about|description|options|global|commands|exit|notes -f help-to-roff.awk
# Text for roff: backslashes kept, a dash that begins a word (an option) a real minus, a line
# that would start with a request made plain.
function roff(text,    out, i, c, before, option) {
  out = ""
  before = " "
  option = 0
  for (i = 1; i <= length(text); i++) {
    c = substr(text, i, 1)
    if (c !~ /[-A-Za-z0-9_=]/) option = 0
    if (c == "-" && before ~ /[ (\[,|=-]/) option = 1
    if (c == "\\") out = out "\\e"
    else if (c == "-" && option) out = out "\\-"
    else out = out c
    before = c
  }
  if (out ~ /^[.']/) out = "\\&" out
  return out
}
# A name or value: every dash a minus, as an option is typed.
function literal(text) {
  gsub(/\\/, "\\e", text)
  gsub(/-/, "\\-", text)
  return text
}
# "-h, --help", "--count INT", "FILE TEXT REQUIRED": the names in bold, the value in italics.
function term(text,    n, words, i, names, rest, w) {
  if (text !~ /^-/) {
    split(text, words, / +/)
    return "\\fI" literal(words[1]) "\\fR"
  }
  gsub(/,/, ", ", text)
  n = split(text, words, / +/)
  names = ""
  rest = ""
  for (i = 1; i <= n; i++) {
    w = words[i]
    if (rest == "" && w ~ /^-/) {
      sub(/,$/, "", w)
      names = names (names == "" ? "" : ", ") "\\fB" literal(w) "\\fR"
      if (words[i] !~ /,$/ && w ~ /^-/ && i < n && words[i + 1] !~ /^-/) rest = " "
    } else {
      rest = rest (rest == "" || rest == " " ? "" : " ") words[i]
    }
  }
  sub(/^ /, "", rest)
  return names (rest == "" ? "" : " \\fI" literal(rest) "\\fR")
}
function flush() {
  if (entry == "") return
  if (section == "exit") {
    exits = exits ".TP\n.B " roff(entry) "\n" roff(text) "\n"
  } else if (section == "commands") {
    commands = commands entry "\n"
  } else if (section == "global") {
    globals = globals (globals == "" ? "" : ", ") entry
  } else {
    list = list ".TP\n" entry "\n" roff(text) "\n"
  }
  entry = ""
  text = ""
}
BEGIN { section = "text"; paragraph = "" }
{
  line = $0
  sub(/\r$/, "", line)
}
tolower(line) ~ /^usage: / {
  flush()
  description = description paragraph
  paragraph = ""
  usage = substr(line, 8)
  sub(/^[^ ]*\//, "", usage)  # the program's path as it was started
  section = "text"
  next
}
line ~ /^Options:$/ { flush(); section = "options"; next }
line ~ /^(Positionals|Arguments):$/ { flush(); section = "positionals"; next }
line ~ /^Subcommands:$/ { flush(); section = "commands"; next }
line ~ /^Exit status:$/ { flush(); section = "exit"; next }
line ~ /^Global options:$/ { flush(); section = "global"; next }
# In a list, or an entry of the station's own help, which has no headings.
line ~ /^  [^ ]/ && (section != "text" || (usage != "" && line ~ /^  [^ ]+   /)) {
  flush()
  if (section == "text") section = "options"
  body = substr(line, 3)
  if (match(body, /   */)) {
    head = substr(body, 1, RSTART - 1)
    text = substr(body, RSTART + RLENGTH)
  } else {
    head = body
    text = ""
  }
  if (section == "exit") {
    entry = head
  } else if (section == "commands") {
    entry = head
  } else if (section == "global") {
    split(head, names, / /)
    sub(/.*,/, "", names[1])  # the long name alone
    entry = term(names[1])
  } else {
    entry = term(head)
  }
  next
}
line ~ /^   / && entry != "" {
  sub(/^ +/, "", line)
  text = text (text == "" ? "" : " ") line
  next
}
line == "" {
  flush()
  if (paragraph != "") {
    if (usage == "") description = description paragraph "\n"
    else notes = notes paragraph "\n"
  }
  paragraph = ""
  section = "text"
  next
}
{
  flush()
  section = "text"
  paragraph = paragraph (paragraph == "" ? ".PP\n" : "") roff(line) "\n"
}
END {
  flush()
  if (paragraph != "") {
    if (usage == "") description = description paragraph
    else notes = notes paragraph
  }
  if (part == "synopsis") print literal(usage)
  else if (part == "options") printf "%s", list
  else if (part == "commands") printf "%s", commands
  else if (part == "global") { if (globals != "") printf ".PP\nIt also takes %s (see OPTIONS).\n", globals }
  else if (part == "exit") printf "%s", exits
  else if (part == "notes") printf "%s", notes
  else if (part == "description") printf "%s", description
  else if (part == "about") printf "%s%s", description, notes
}
