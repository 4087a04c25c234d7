#pragma once
// Qt's own texts (file, print and page-setup dialogs, standard buttons,
// edit menus) in the program's language.

// Replaces Qt's translation loaded before with the one of `languageId` from
// Qt's translations folder. False when none is installed for that language;
// English needs none and is always true.
bool FollowLanguageInQt(int languageId);
