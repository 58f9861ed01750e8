; The Windows installer, Mirrowin-<version>-setup.exe, made by scripts/package-windows:
;   makensis -INPUTCHARSET UTF8 -DVERSION=0.3.0 -DSTAGE=<folder> -DOUTFILE=<setup.exe> mirrowin.nsi
; STAGE holds what is installed: mirrowin.exe, mirrowin-cli.exe, README.txt, COPYRIGHT.txt.
;
; It installs for the user who runs it, without administrator rights, into
; %LOCALAPPDATA%\Programs\Mirrowin, with a Start-menu shortcut and an entry among the user's
; installed programs (Settings > Apps, or Programs and Features). The uninstaller beside the
; programs is also how mirrowin.exe tells an installed copy from a portable one (it then keeps
; post.ini in %APPDATA%\Mirrowin\): its name must stay uninstall.exe. /S installs or uninstalls
; silently.

; A 64-bit installer for the 64-bit programs; it also runs where Windows has no 32-bit
; subsystem (and under a Wine without one).
Target amd64-unicode
!ifndef VERSION | STAGE | OUTFILE
  !error "VERSION, STAGE and OUTFILE are given by scripts/package-windows"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Mirrowin"

Name "Mirrowin"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Mirrowin"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
SetCompressor /SOLID lzma
ManifestDPIAware true

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Mirrowin"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "Mirrowin ${VERSION} Setup"
VIAddVersionKey /LANG=0 "LegalCopyright" "See COPYRIGHT.txt"

!include "MUI2.nsh"
!define MUI_FINISHPAGE_RUN "$INSTDIR\mirrowin.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The user's own language where it is one of these, English otherwise.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"

Section "Mirrowin"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${STAGE}\mirrowin.exe"
  File "${STAGE}\mirrowin-cli.exe"
  File "${STAGE}\README.txt"
  File "${STAGE}\COPYRIGHT.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Mirrowin.lnk" "$INSTDIR\mirrowin.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Mirrowin"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Mirrowin"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\mirrowin.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what the installer put there goes: the folder itself only when nothing else is left in
; it, whichever folder the user chose. The user's post.ini in %APPDATA%\Mirrowin stays.
Section "Uninstall"
  SetShellVarContext current
  Delete "$INSTDIR\mirrowin.exe"
  Delete "$INSTDIR\mirrowin-cli.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\COPYRIGHT.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Mirrowin.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
