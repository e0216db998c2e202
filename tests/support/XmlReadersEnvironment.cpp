// At start-up the main window lets the data keeper read preset headers and list files
// through the XML classes (TParseXML::Register); the keepers these tests make rely on it too.
#include "files/TParseXML.h"

#include <gtest/gtest.h>

namespace {

class XmlReadersEnvironment : public testing::Environment {
public:
    void SetUp() override { TParseXML::Register(); }
};

[[maybe_unused]] const testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new XmlReadersEnvironment);

} // namespace
