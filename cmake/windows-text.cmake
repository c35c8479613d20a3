# cmake -DIN=FILE -DOUT=FILE -P windows-text.cmake: copies a text file with Windows line
# ends (CR LF), which Notepad before Windows 10 and cmd need.
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
