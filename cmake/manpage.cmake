# Writes the manual page of the boxkit command from its --help texts: the tool's own and each
# subcommand's, as preformatted sections.
#   cmake -DTOOL=path/to/boxkit -DOUT=boxkit.1 -DVERSION=x.y.z -P manpage.cmake

function(help_text out)
  execute_process(COMMAND ${TOOL} ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${ARGN} --help failed: ${status}")
  endif()
  # roff: a backslash is written \e; a line may not start with . or '.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

help_text(main)
set(page ".TH BOXKIT 1 \"\" \"boxkit ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\nboxkit \\- text-screen, string and machine routines called by name, on a simulated PC\n")
string(APPEND page ".SH SYNOPSIS\n.B boxkit\n[\\fIOPTIONS\\fR] \\fISUBCOMMAND\\fR ...\n")
string(APPEND page ".SH DESCRIPTION\n.nf\n${main}.fi\n")
foreach(sub run demo repl)
  help_text(text ${sub})
  string(TOUPPER ${sub} title)
  string(APPEND page ".SH ${title}\n.nf\n${text}.fi\n")
endforeach()
string(APPEND page ".SH SEE ALSO\nThe documents in /usr/share/doc/boxkit (or share/doc/boxkit below the installation's prefix): README.md, script.md, json.md, host.md and embedding.md.\n")
file(WRITE ${OUT} "${page}")
