@echo off
rem Adds or removes the entry that starts colourlink when the current user logs in.
rem   start-at-login.cmd add [OPTION...]     e.g.  start-at-login.cmd add --kiosk
rem   start-at-login.cmd remove
rem The entry starts colourlink.exe of this folder with --data naming this folder's data
rem folder, as Windows starts it at login in a working folder of its own choosing.
setlocal
set "key=HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
set "entry=colourlink"
if /i "%~1"=="add" goto add
if /i "%~1"=="remove" goto remove
echo usage: start-at-login.cmd add [OPTION...], or start-at-login.cmd remove
exit /b 2

:add
set "folder=%~dp0"
set "folder=%folder:~0,-1%"
rem The options as they were typed, after "add": cmd's own split would cut --status=GROUP:PORT
rem at the equals sign.
set "options=%*"
set "options=%options:~3%"
rem Without the blanks that stood before a redirection. The last character is compared with
rem its quotation mark replaced, which would otherwise end the comparison's quotes.
:trim
if not defined options goto write
set "last=%options:~-1%"
set "last=%last:"=q%"
if not "%last%"==" " goto write
set "options=%options:~0,-1%"
goto trim
:write
set "command="%folder%\colourlink.exe" --data "%folder%\data"%options%"
rem Within the value, reg takes \" for a quotation mark.
set "value=%command:"=\"%"
reg add "%key%" /v "%entry%" /t REG_SZ /d "%value%" /f >nul
if errorlevel 1 (
  echo the entry could not be written to %key%
  exit /b 1
)
echo colourlink starts at login: %command%
exit /b 0

:remove
reg query "%key%" /v "%entry%" >nul 2>&1
if errorlevel 1 (
  echo colourlink had no entry to start at login
  exit /b 0
)
reg delete "%key%" /v "%entry%" /f >nul
if errorlevel 1 (
  echo the entry could not be removed from %key%
  exit /b 1
)
echo colourlink no longer starts at login
exit /b 0
