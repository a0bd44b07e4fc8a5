# Puts the style, the scripts and the compiled module into index.html in place of the markers
# that name them ({{page.js}}), so that the page is one file.
cmake_minimum_required(VERSION 3.25)
file(READ ${SOURCE}/index.html page)
string(REPLACE "|" ";" parts "${PARTS}")  # a list through a command line
foreach(part ${parts})
  file(READ ${SOURCE}/${part} text)
  string(REPLACE "{{${part}}}" "${text}" page "${page}")
endforeach()
file(READ ${MODULE} module)
# Inside a script element the text must not close it.
string(REPLACE "</script" "<\\/script" module "${module}")
string(REPLACE "{{module}}" "${module}" page "${page}")
file(WRITE ${OUT} "${page}")
