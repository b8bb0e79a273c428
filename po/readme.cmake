# cmake -DOUT=README.txt -DSOURCE=windows-readme.txt.in -DTITLE="Kavelo 2.0" -DPO_DIR=po -DLANGUAGES="de;fr"
#       -DPO4A_TRANSLATE=po4a-translate -P readme.cmake
# The English read-me, then its translation into each language, one after the other.
get_filename_component(_work ${OUT} DIRECTORY)
set(_plain ${_work}/readme-en.txt)
file(READ ${SOURCE} _text)
string(REPLACE "\r\n" "\n" _text "${_text}")
file(WRITE ${_plain} "${_text}")
set(_all "${_text}")
foreach(_lang IN LISTS LANGUAGES)
  set(_out ${_work}/readme-${_lang}.txt)
  execute_process(COMMAND ${PO4A_TRANSLATE} -f text -M UTF-8 -L UTF-8 -k 100 -w 76
                          -m ${_plain} -p ${PO_DIR}/${_lang}.po -l ${_out}
                  COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${_out} _translated)
  string(APPEND _all "\n\n${_translated}")
endforeach()
string(REPLACE "\n" "\r\n" _all "${_all}")
# The read-me's template names the program as the project does.
string(REPLACE "@KAVELO_TITLE@" "${TITLE}" _all "${_all}")
# A byte order mark, so that every Notepad reads the file as UTF-8.
string(ASCII 239 187 191 _bom)
file(WRITE ${OUT} "${_bom}${_all}")
