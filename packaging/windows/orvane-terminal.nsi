; The Windows setup program: installs Orvane Terminal for the person who runs it, without
; elevation, into %LOCALAPPDATA%\Programs\Orvane Terminal, with a Start-menu shortcut that
; carries the program's application user-model id (notifications show under it) and an entry
; in the list of installed programs. tools/windows/make-installer.sh builds it with:
;   VERSION        the version installed (x.y.z)
;   VERSION_QUAD   the same with four numbers, for the version information
;   STAGE          the folder holding the files to install, signed already
;   FILES          an include file defining the macro ProgramFiles: one "!insertmacro ${DO}
;                  <name>" per file of the program's folder
;   ICON           the program's icon
;   OUTFILE        the setup program to write
;   SIGN           (optional) a command that signs the file named after it in place: the
;                  uninstaller is signed before it is packed, the setup program once written
;
; Command line (what the updater passes, plus the uninstaller's):
;   /S         silent: no window at all (NSIS's own)
;   /P         passive: the progress page only, no question; it closes by itself
;   /R         start the program once installed
;   /UPDATE    update the install in place: wait for the running program to end, then
;              replace its files (also installs when there is none)
;   /ARGS      everything after it, as written, is the started program's command line
;   /D=<dir>   the folder to install into (NSIS's own; last, unquoted)
; Uninstaller: /S silent; /PURGE also removes the person's profile (web data, cookies),
; which is kept otherwise.
Unicode true
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS all
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include FileFunc.nsh
!include LogicLib.nsh
!include MUI2.nsh

!define APP_NAME "Orvane Terminal"
!define APP_ID "com.veltrax.orvane-terminal"
!define PUBLISHER "Veltrax"
!define PROGRAM "orvane-terminal.exe"
!define UNINSTALLER "uninstall.exe"
!define SHORTCUT "$SMPROGRAMS\${APP_NAME}.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
; How long an update waits for the running program to end: 120 tries a quarter second apart.
!define WAIT_TRIES 120

!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"' = 0
  !finalize '"${SIGN}" "%1"' = 0
!endif
!include "${FILES}"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP_NAME}"
; An install that exists already is updated where it is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${APP_NAME} ${VERSION}"
; A file that cannot be written (the program still running) stops the installation instead
; of being skipped.
AllowSkipFiles off

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey ProductName "${APP_NAME}"
VIAddVersionKey CompanyName "${PUBLISHER}"
VIAddVersionKey FileDescription "${APP_NAME} Setup"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey LegalCopyright "${PUBLISHER}"

Var Passive
Var Restart
Var Update
Var Purge
Var ProgramArgs

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWelcomeAndFolder
!insertmacro MUI_PAGE_WELCOME
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWelcomeAndFolder
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFinish
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Reads the switches in front of /ARGS, word by word (a quoted word is one word); what follows
; /ARGS and one space is kept in $ProgramArgs exactly as written, so the program's arguments
; keep their quoting. Reading stops at /D=, which NSIS takes with the rest of the line.
!macro ReadCommandLine un
Function ${un}ReadCommandLine
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $Passive 0
  StrCpy $Restart 0
  StrCpy $Update 0
  StrCpy $Purge 0
  StrCpy $ProgramArgs ""
  ${GetParameters} $0
  StrLen $1 $0
  StrCpy $2 0
  ${Do}
    ${DoWhile} $2 < $1
      StrCpy $3 $0 1 $2
      ${IfThen} $3 != " " ${|} ${ExitDo} ${|}
      IntOp $2 $2 + 1
    ${Loop}
    ${IfThen} $2 >= $1 ${|} ${ExitDo} ${|}
    ; $4: the word's end
    StrCpy $4 $2
    StrCpy $3 ""
    ${Do}
      StrCpy $R9 $0 1 $4
      ${If} $R9 == ""
        ${ExitDo}
      ${ElseIf} $R9 == '"'
        ${If} $3 == ""
          StrCpy $3 '"'
        ${Else}
          StrCpy $3 ""
        ${EndIf}
      ${ElseIf} $R9 == " "
      ${AndIf} $3 == ""
        ${ExitDo}
      ${EndIf}
      IntOp $4 $4 + 1
    ${Loop}
    IntOp $R9 $4 - $2
    StrCpy $3 $0 $R9 $2
    StrCpy $2 $4
    ${If} $3 == "/ARGS"
      IntOp $2 $2 + 1
      StrCpy $ProgramArgs $0 "" $2
      ${ExitDo}
    ${ElseIf} $3 == "/P"
      StrCpy $Passive 1
    ${ElseIf} $3 == "/R"
      StrCpy $Restart 1
    ${ElseIf} $3 == "/UPDATE"
      StrCpy $Update 1
    ${ElseIf} $3 == "/PURGE"
      StrCpy $Purge 1
    ${Else}
      StrCpy $R9 $3 3
      ${IfThen} $R9 == "/D=" ${|} ${ExitDo} ${|}
    ${EndIf}
  ${Loop}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro ReadCommandLine ""
!insertmacro ReadCommandLine "un."

; Waits until the installed program can be opened for writing, which Windows refuses while a
; process runs it: after an update started it ends by itself within seconds. An update waits
; up to WAIT_TRIES quarter seconds, any other run looks once. Still running then: an
; interactive run asks to retry; a silent or passive one stops with status 2.
!macro WaitForProgram un
Function ${un}WaitForProgram
  Push $0
  Push $1
  ${If} ${FileExists} "$INSTDIR\${PROGRAM}"
    StrCpy $1 1
    ${If} $Update == 1
      StrCpy $1 ${WAIT_TRIES}
    ${EndIf}
    ${Do}
      ClearErrors
      FileOpen $0 "$INSTDIR\${PROGRAM}" a
      ${IfNot} ${Errors}
        FileClose $0
        ${ExitDo}
      ${EndIf}
      IntOp $1 $1 - 1
      ${If} $1 > 0
        Sleep 250
        ${Continue}
      ${EndIf}
      ${If} $Passive == 0
      ${AndIfNot} ${Silent}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${APP_NAME} is running. Close it, then choose Retry." \
          IDRETRY again
      ${EndIf}
      DetailPrint "${APP_NAME} is still running: $INSTDIR\${PROGRAM} cannot be replaced."
      SetErrorLevel 2
      Abort
      again:
      StrCpy $1 1
    ${Loop}
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro WaitForProgram ""
!insertmacro WaitForProgram "un."

Function .onInit
  Call ReadCommandLine
  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}
FunctionEnd

; A passive run shows the progress page only; an update of an install that exists asks no
; folder and shows no welcome, but its finish page still offers to start the program.
Function SkipWelcomeAndFolder
  ${If} $Passive == 1
    Abort
  ${EndIf}
  ${If} $Update == 1
  ${AndIf} ${FileExists} "$INSTDIR\${PROGRAM}"
    Abort
  ${EndIf}
FunctionEnd

Function SkipFinish
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

Function StartProgram
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\${PROGRAM}" $ProgramArgs'
FunctionEnd

Function .onInstSuccess
  ; A run with pages has the finish page's choice instead.
  ${If} $Restart == 1
    ${If} ${Silent}
    ${OrIf} $Passive == 1
      Call StartProgram
    ${EndIf}
  ${EndIf}
FunctionEnd

!macro InstallFile name
  File "${STAGE}\${name}"
!macroend

!macro RemoveFile name
  Delete "$INSTDIR\${name}"
!macroend

Section
  SetOutPath "$INSTDIR"
  Call WaitForProgram
  !insertmacro ProgramFiles InstallFile
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  InitPluginsDir
  CreateShortCut "${SHORTCUT}" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0
  File "/oname=$PLUGINSDIR\orvane-shortcut-app-id.exe" "${STAGE}\orvane-shortcut-app-id.exe"
  nsExec::ExecToLog '"$PLUGINSDIR\orvane-shortcut-app-id.exe" "${SHORTCUT}" "${APP_ID}"'
  Pop $0
  ${If} $0 != 0
    DetailPrint "The shortcut was made without the application id (status $0): notifications may not show."
  ${EndIf}

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${PROGRAM}",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  Call un.ReadCommandLine
FunctionEnd

Section Uninstall
  Call un.WaitForProgram
  !insertmacro ProgramFiles RemoveFile
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: whatever the person put there stays.
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${If} $Purge == 1
    RMDir /r "$LOCALAPPDATA\${APP_ID}"
  ${EndIf}
SectionEnd
