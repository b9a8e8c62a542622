# Writes OUTPUT: the page's shell TEMPLATE, with {{{ ICON }}} replaced by the program's icon
# (ICON, an SVG file) as a data: address, so that the page does not fetch an icon.
#   cmake -DTEMPLATE=page.html -DICON=icon.svg -DOUTPUT=shell.html -P page_icon.cmake
file(READ "${ICON}" svg)
# Percent-encode the characters that an address or the attribute's quotes would misread.
foreach(character "%" "#" "\"" "<" ">" "&" "\n" "\r" "\t")
  string(HEX "${character}" hex)
  string(TOUPPER "${hex}" hex)
  string(REPLACE "${character}" "%${hex}" svg "${svg}")
endforeach()
file(READ "${TEMPLATE}" shell)
string(REPLACE "{{{ ICON }}}" "data:image/svg+xml,${svg}" shell "${shell}")
file(WRITE "${OUTPUT}" "${shell}")
