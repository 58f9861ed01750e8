#pragma once

// Qt's own words in the window (the boxes' buttons, the save dialog) in Japanese, whatever the
// desktop's language: the window's own texts are Japanese, and a box with はい under a
// Japanese question and "Yes" beside it reads as two programs. The words come from Qt's
// translations (Debian's qt6-translations-l10n). Main thread, once the application object
// exists.

class QCoreApplication;

namespace mirrowin {

// Installs Qt's Japanese translation on app and makes Japanese the default locale of Qt's
// widgets (dates and sizes in the save dialog). False when the translation is not installed:
// Qt's words then stay English.
bool InstallJapaneseTranslation(QCoreApplication& app);

}  // namespace mirrowin
