// SPDX-License-Identifier: MIT
// Draws the three pages of the window, as a user would see them, into PNG files:
//   tavo_gui_screenshots <folder>
// Run under an X server (scripts/screenshots.sh starts a virtual one).
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "GuiSupport.h"
#include "modelling/Numeric.h"

namespace {

// The stream is a temporary, so it flushes and closes at the end of this statement, before later
// code reads the file.
void Write(const std::string& Path, const std::string& Text) { std::ofstream(Path, std::ios::binary) << Text; }

// Builds repeatable text of at least Size bytes from the fixed word list. The fixed seed 3 gives
// the same text every run, and the last word may carry it past Size.
std::string Prose(size_t Size) {
  static const char* words[] = {"the", "window",     "shows", "progress", "while", "a",       "file",
                                "is",  "compressed", "and",   "restored", "by",    "context", "mixing"};
  std::mt19937 rng(3);
  std::string text;
  while (text.size() < Size) {
    // 14 is the length of words. About one word in eleven ends a sentence with a line break.
    text += words[rng() % 14];
    text += rng() % 11 == 0 ? ".\n" : " ";
  }
  return text;
}

// Pending events are processed first so the window is painted before capture. A null grab, or a
// window with no screen, falls back to rendering the widget itself.
bool Shoot(QWidget& Window, const std::string& Path) {
  QApplication::processEvents();
  QScreen* screen = Window.screen();
  QPixmap shot = screen ? screen->grabWindow(Window.winId()) : QPixmap();
  if (shot.isNull()) shot = Window.grab();
  const bool ok = shot.save(QString::fromStdString(Path), "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", Path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tavo::InitTables();
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = std::filesystem::absolute(argv[1]);
  std::filesystem::create_directories(out);
  const std::filesystem::path work = std::filesystem::temp_directory_path() / "tavo-screenshots";
  // Clears leftovers from an earlier run so the work folder starts empty.
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work / "restored");
  const std::string ini = (work / "tavo.ini").string();
  Write(ini,
        "[PRESET0]\nNAME=Text documents\nDATA0=0x00004B65\nDATA1=0\nEXTRA=0\n"
        "[PRESET1]\nNAME=Fast\nDATA0=0\nDATA1=0\nEXTRA=0\n");
  const std::string sample = (work / "report.txt").string();
  // 3 << 20 is 3 MiB, so compression is still running when the status page is captured.
  Write(sample, Prose(3 << 20));

  tavo::test::TScriptedDialogs dialogs;
  tavo::TFormServices services;
  services.Dialogs = &dialogs;
  services.PresetFile = tavo::TPresetFile((work / "user.ini").string(), {ini});
  tavo::TMainForm form(std::move(services));
  form.move(0, 0);
  form.show();
  form.Startup({});
  tavo::test::WaitUntil([&] { return form.isVisible(); }, 5);
  auto* pages = form.findChild<QTabWidget*>("GuiPages");
  bool ok = true;

  form.ChooseInput(sample);
  ok &= Shoot(form, (out / "compression.png").string());

  pages->setCurrentIndex(1);
  form.ChooseInput((work / "report.lea").string());
  form.findChild<QLineEdit*>("DecompOutputFolderName")->setText(QString::fromStdString((work / "restored").string()));
  ok &= Shoot(form, (out / "decompression.png").string());

  // Goes back to the compression page and chooses the sample again, since the decompression page
  // chose report.lea.
  pages->setCurrentIndex(0);
  form.ChooseInput(sample);
  form.StartCompression();
  // Far enough for the bar, the speed and the time left to show something.
  tavo::test::WaitUntil(
      [&] {
        const tavo::TStatusViewModel& view = form.StatusView();
        // The rfind at position 0 is a prefix test. The wait ends only once the bar reaches 150
        // and the last status line begins with "Compressing".
        return view.ProgressBar >= 150 && view.LastLine().rfind("Compressing", 0) == 0;
      },
      120);
  ok &= Shoot(form, (out / "status.png").string());
  // Stops the running compression before its work folder is deleted.
  form.StopClicked();
  std::filesystem::remove_all(work);
  // Because of &=, one failed save makes the exit code 1.
  return ok ? 0 : 1;
}
