/*
 * Shows the system's open dialog and returns the chosen path, or nothing when it is cancelled or a
 * checked step fails. Filters become wide strings first, then the specs that point into them. The
 * calling thread must have COM initialised.
 */
#include "apps/settings/win32/file_dialog_win32.h"

#include <shobjidl.h>

#include <string>
#include <vector>

#include "apps/settings/win32/win32_text.h"

namespace kestrune::settings::win32 {
namespace {

// "*.tsv;*.yaml" for the extensions of a filter; "*.*" for all files.
std::wstring patterns_of(const FileFilter& filter) {
  std::wstring patterns;
  for (const std::string& extension : filter.extensions) {
    if (!patterns.empty()) {
      patterns += L';';
    }
    patterns += extension == "*" ? L"*.*" : L"*." + widen(extension);
  }
  return patterns;
}

// Releases a COM pointer on every way out of the scope. Keep it a local: a copy would release the
// same pointer twice.
template <class T> struct Released {
  T* pointer = nullptr;
  ~Released() {
    if (pointer != nullptr) {
      pointer->Release();
    }
  }
};

} // namespace

std::optional<std::filesystem::path>
CommonItemFileDialog::choose_file(std::string_view title, std::span<const FileFilter> filters) {
  Released<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileOpenDialog, reinterpret_cast<void**>(&dialog.pointer)))) {
    return std::nullopt;
  }
  std::vector<std::wstring> names;
  std::vector<std::wstring> patterns;
  for (const FileFilter& filter : filters) {
    names.push_back(widen(filter.name));
    patterns.push_back(patterns_of(filter));
  }
  std::vector<COMDLG_FILTERSPEC> specs;
  // A second loop, because the specs hold raw pointers into both vectors; growing a vector moves
  // its strings and could leave earlier pointers dangling.
  for (std::size_t i = 0; i < names.size(); ++i) {
    specs.push_back({names[i].c_str(), patterns[i].c_str()});
  }
  const std::wstring wide_title = widen(title);
  dialog.pointer->SetTitle(wide_title.c_str());
  if (!specs.empty()) {
    dialog.pointer->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
    // The index counts from one, so this selects the first filter.
    dialog.pointer->SetFileTypeIndex(1);
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog.pointer->GetOptions(&options);
  // Added to the options already set, so the dialog's defaults stay.
  dialog.pointer->SetOptions(options | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST);
  // Cancelled or failed alike: nothing is imported.
  if (FAILED(dialog.pointer->Show(owner_))) {
    return std::nullopt;
  }
  Released<IShellItem> item;
  if (FAILED(dialog.pointer->GetResult(&item.pointer))) {
    return std::nullopt;
  }
  wchar_t* path = nullptr;
  if (FAILED(item.pointer->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) {
    return std::nullopt;
  }
  std::filesystem::path chosen(path);
  // The shell allocated this string and the caller frees it, after the path has copied it.
  CoTaskMemFree(path);
  return chosen;
}

} // namespace kestrune::settings::win32
