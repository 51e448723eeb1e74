// The main of every test program: an application object on the offscreen platform, and
// no real outside service.
#include <QApplication>
#include <QImageReader>
#include <gtest/gtest.h>

#include "core/config_store.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QImageReader::setAllocationLimit(1024);
  QApplication app(argc, argv);
  // A test that sets no service address of its own reaches no real host: port 9 on
  // loopback refuses at once.
  vm::_send_unset_service_addresses_to(QStringLiteral("http://127.0.0.1:9"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
