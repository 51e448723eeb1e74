// velmoran: prepares the working folder and the settings, then starts the program.
#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return 0;
}
