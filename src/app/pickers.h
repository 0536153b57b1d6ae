// The desktop's own dialogs for choosing the patient's folder or report files: the page cannot
// learn real paths on disk, so the program asks. The dialogs are GTK file choosers shown on the
// window's main loop; a request worker calls these and waits for the one answer.
//
//   std::string dir = app::nativeBrowseFolder();            // "" when cancelled
//   std::vector<std::string> files = app::nativeBrowseFiles();
//
// Cancelling, a closed window or any failure gives the empty result and logs nothing. Called on
// the main loop's own thread (which would wait on itself) they answer empty at once.
#pragma once
#include <string>
#include <vector>

namespace breluna::app {

inline constexpr const char* kFolderDialogTitle = "Seleziona la cartella con i referti del paziente";
inline constexpr const char* kFilesDialogTitle = "Seleziona i referti del paziente";
inline constexpr const char* kReportsFilterName = "Referti (PDF, immagini, FSE, DOCX, RTF)";
inline constexpr const char* kAllFilesFilterName = "Tutti i file";

std::string nativeBrowseFolder();
std::vector<std::string> nativeBrowseFiles();

// The window the dialogs belong to (a GtkWindow*); none when null.
void SetDialogParent(void* gtkWindow);

}  // namespace breluna::app
