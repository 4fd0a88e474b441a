# Writes the manual page of the boxkit command: its OPTIONS from the tool's own --help texts (the
# tool's and each subcommand's), the other sections written here.
#   cmake -DTOOL=path/to/boxkit -DOUT=boxkit.1 -DVERSION=x.y.z -DDATE=yyyy-mm-dd
#         -DDOCDIR=/usr/share/doc/boxkit -DDATADIR=/usr/share -P manpage.cmake
# Options and their descriptions become .TP paragraphs, which man fills to the reader's width.

# roff: a backslash is written \e, a minus sign \-; a line may not start with . or '.
function(roff_escape out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "^([.'])" "\\\\&\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Text as lines of at most 79 columns, broken between words (a longer word stays whole).
function(wrap out text)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REGEX MATCHALL "[^ ]+" words "${text}")
  set(result "")
  set(line "")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" n)
    if(line STREQUAL "")
      set(line "${word}")
    elseif(n GREATER 79)
      string(APPEND result "${line}\n")
      set(line "${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  string(APPEND result "${line}")
  string(REPLACE "<semicolon>" ";" result "${result}")
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The --help text of `boxkit ARGN` as roff: the usage line and the headings ("Options:") dropped
# (SYNOPSIS and the subsections say them), each option a tagged paragraph, other lines text.
function(help_roff out)
  execute_process(COMMAND ${TOOL} ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${ARGN} --help failed: ${status}")
  endif()
  # Keep the semicolons of the text out of CMake's list splitting.
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(roff "")
  set(tag "")
  set(body "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^  ([^ ].*[^ ]|[^ ])  +([^ ].*)$")
      set(next_tag "${CMAKE_MATCH_1}")
      set(next_body "${CMAKE_MATCH_2}")
    elseif(line MATCHES "^  ([^ ].*)$" AND NOT line MATCHES "^   ")
      set(next_tag "${CMAKE_MATCH_1}")
      set(next_body "")
    elseif(line MATCHES "^    +([^ ].*)$" AND NOT tag STREQUAL "")
      string(APPEND body " ${CMAKE_MATCH_1}")
      continue()
    else()
      set(next_tag "")
    endif()
    if(NOT tag STREQUAL "")
      roff_escape(t "${tag}")
      roff_escape(b "${body}")
      string(REGEX REPLACE "^([^ ]+)" "\\\\fB\\1\\\\fR" t "${t}")
      wrap(b "${b}")
      string(APPEND roff ".TP\n${t}\n${b}\n")
      set(tag "")
    endif()
    if(NOT next_tag STREQUAL "")
      set(tag "${next_tag}")
      set(body "${next_body}")
    elseif(line MATCHES "^Usage:" OR line STREQUAL "")
    elseif(line MATCHES "^([A-Za-z ]+):$")
    else()
      roff_escape(l "${line}")
      wrap(l "${l}")
      string(APPEND roff ".PP\n${l}\n")
    endif()
  endforeach()
  if(NOT tag STREQUAL "")
    roff_escape(t "${tag}")
    roff_escape(b "${body}")
    string(REGEX REPLACE "^([^ ]+)" "\\\\fB\\1\\\\fR" t "${t}")
    wrap(b "${b}")
    string(APPEND roff ".TP\n${t}\n${b}\n")
  endif()
  set(${out} "${roff}" PARENT_SCOPE)
endfunction()

if(NOT DATE)
  string(TIMESTAMP DATE "%Y-%m-%d" UTC)
endif()
if(NOT DOCDIR)
  set(DOCDIR /usr/local/share/doc/boxkit)
endif()
if(NOT DATADIR)
  set(DATADIR /usr/local/share)
endif()
roff_escape(docdir "${DOCDIR}")
roff_escape(com "${DATADIR}/boxkit/BOXKIT.COM")

string(CONCAT page
".TH BOXKIT 1 \"${DATE}\" \"boxkit ${VERSION}\" \"User Commands\"\n"
".SH NAME\n"
"boxkit \\- routines called by name on a simulated PC, and its text screen\n"
".SH SYNOPSIS\n"
".B boxkit run\n[\\fIOPTIONS\\fR] \\fISCRIPT\\fR\n.br\n"
".B boxkit demo\n[\\fIOPTIONS\\fR]\n.br\n"
".B boxkit repl\n[\\fIOPTIONS\\fR]\n.br\n"
".B boxkit\n\\-\\-help | \\-\\-version\n"
".SH DESCRIPTION\n"
"boxkit runs scripts of routine calls (PRNT, ATT, BXX, XBXX, IMBOX, TAKEOUT, ALENG, BIGELEM,\n"
"CAPSLOCK, CDIR, ISPRN) on a simulated PC, or on this computer's printers, keyboard and\n"
"folders, and shows the 80 x 25 text screen they leave: as text, ANSI, HTML, JSON, PNG or GIF,\n"
"or live in the terminal.\n"
".PP\n"
"A script has one statement a line: a call \\fBNAME(\\fIargs\\fB)\\fR, \\fB?\\fR \\fIexpr\\fR to\n"
"print a value, or \\fIname\\fR \\fB:=\\fR \\fIexpr\\fR. The whole script is checked before\n"
"anything runs; an error is reported as \\fIFILE\\fB:\\fILINE\\fB:\\fICOLUMN\\fB:\\fR message on\n"
"standard error.\n"
".PP\n"
"\\fBrun\\fR runs a script, \\fBdemo\\fR the built\\-in demo, \\fBrepl\\fR statements typed one a\n"
"line.\n"
".SH OPTIONS\n")
help_roff(main)
string(APPEND page "${main}")
foreach(sub run demo repl)
  help_roff(text ${sub})
  string(APPEND page ".SS \"boxkit ${sub}\"\n${text}")
endforeach()

string(CONCAT tail
".SH EXIT STATUS\n"
".TP\n.B 0\nThe script ran to its end (for \\fBrepl\\fR typed at a terminal, also when a statement\n"
"failed).\n"
".TP\n.B 1\nThe environment failed: an output file that cannot be opened or written, a failed\n"
"write, flush or close, out of memory.\n"
".TP\n.B 2\nThe input is wrong: a bad option, a script that does not parse or stops at an error,\n"
"a script too large; from a file or a pipe, \\fBrepl\\fR when any statement failed.\n"
".PP\nA run whose output pipe is closed ends by SIGPIPE, or with status 1 where it is ignored.\n"
".SH ENVIRONMENT\n"
".TP\n.B NO_COLOR\nWhen set, the ANSI output and the live view are monochrome.\n"
".TP\n.B COLORTERM\n\\fBtruecolor\\fR or \\fB24bit\\fR gives 24\\-bit colour, anything else the 16\n"
"ANSI colours.\n"
".TP\n.B TERM\nThe terminal's type; a GNU screen type without \\fBbce\\fR makes the live view\n"
"write blanks out instead of erasing.\n"
".TP\n.BR LC_ALL \", \" LC_CTYPE \", \" LANG\nA UTF\\-8 locale shows code page 437 glyphs;\n"
"any other gets ASCII shapes (\\fB\\-\\-charset\\fR overrides).\n"
".TP\n.B TMPDIR\nWhere the trace of a long run is kept once it outgrows memory (default\n"
"\\fI/tmp\\fR).\n"
".SH FILES\n"
".TP\n.I ${com}\nThe routines for real\\-mode DOS, which run the call files of\n"
"\\fBboxkit run \\-\\-emit\\-dos\\fR.\n"
".TP\n.I ${docdir}\nREADME.md, script.md (the script language), json.md (the JSON\n"
"report), host.md, dos.md, embedding.md, and the example scripts.\n"
".SH EXAMPLES\n"
"Run a script and print the screen as text:\n"
".PP\n.RS\n.B boxkit run examples/menu.bk\n.RE\n"
".PP\nThe machine state, the results and every store, as JSON:\n"
".PP\n.RS\n.B boxkit run \\-\\-format json \\-\\-trace examples/hello.bk\n.RE\n"
".PP\nWatch a script in the terminal, then make a GIF of it:\n"
".PP\n.RS\n.nf\n.B boxkit run \\-\\-live examples/explode.bk\n"
".B boxkit run \\-\\-format gif \\-\\-out menu.gif examples/menu.bk\n.fi\n.RE\n"
".PP\nThe demo with its boxes drawn at once, and a session of typed statements:\n"
".PP\n.RS\n.nf\n.B boxkit demo \\-\\-turn\\-ns ring=0,cell=0\n"
".B boxkit repl \\-\\-machine host\n.fi\n.RE\n"
".SH SEE ALSO\n"
".BR lua5.4 (1),\n"
".BR python3 (1),\n"
".BR dosbox (1);\n"
"the documents in \\fI${docdir}\\fR.\n")
string(APPEND page "${tail}")
# The text between requests, filled into lines of at most 79 columns (the .nf blocks above hold
# requests only).
string(REPLACE ";" "<semicolon>" page "${page}")
string(REPLACE "\n" ";" lines "${page}")
set(page "")
set(text "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[.]" OR line STREQUAL "")
    if(NOT text STREQUAL "")
      wrap(text "${text}")
      string(APPEND page "${text}\n")
      set(text "")
    endif()
    string(APPEND page "${line}\n")
  elseif(text STREQUAL "")
    set(text "${line}")
  else()
    string(APPEND text " ${line}")
  endif()
endforeach()
string(REPLACE "<semicolon>" ";" page "${page}")
string(REGEX REPLACE "\n\n$" "\n" page "${page}")
file(WRITE ${OUT} "${page}")
