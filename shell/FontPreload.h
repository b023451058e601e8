#pragma once
// Reads the system's fonts on a thread of its own while the program starts. Setting
// up fontconfig (parsing its configuration files, mapping its caches) and filling Qt's
// font database from it are the largest costs on the way to the login page, and
// nothing needs them before the first text is laid out: the application object, the
// single-copy check and the database are set up meanwhile.

#include <QString>

typedef struct _FcConfig FcConfig;

namespace zel {
// Starts the reading (once; the program's first step): fontconfig's set-up.
void preloadFonts();
// The application object exists: the reading goes on with Qt's font database (which
// the window's first text would otherwise fill, waiting for it under Qt's lock), then
// looks up the family of settleApplicationFont unless that has begun by then.
void fontsApplicationReady();
// Waits for the reading to end; at once when it has ended or never started. Called
// before the application object goes.
void fontsPreloaded();
// Called before the window is made (before any text is laid out): waits for the
// reading, and gives the application the family its font's generic name stands for
// (see resolvedFontFamily). Qt tells widgets of a new application font only once its
// event loop runs; made after this, the window's widgets have it from the start.
void settleApplicationFont();
// The family fontconfig gives for one of the generic names Qt's font database holds
// only as fontconfig aliases ("Sans Serif", "Serif", "Monospace"), found as Qt finds
// it; empty for any other name, or without fontconfig. Qt has no file for such a name:
// each size and weight of it would go through its fallback search (fontconfig's
// sorting of every font, twice for the first text) before loading that same family.
QString resolvedFontFamily(const QString &family);
// fontconfig's configuration read as FcInit reads it, less its reading of the folder
// of configuration templates (files not in use, which only fc-conflist lists: a third
// of FcInit's work): the same files, rules and fonts. Null without fontconfig, when the
// reading fails or finds no cache folder (FcInit has its fallbacks for those), or with
// FC_DEBUG set. The caller owns it (FcConfigDestroy).
FcConfig *readFontconfigConfiguration();
} // namespace zel
