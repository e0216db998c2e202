#pragma once
// The parameter dialog of one G'MIC filter, built from its typed parameters: a spin box
// for numbers, a check box, a list, a colour button, two spin boxes for a point, a line
// edit for text; separators and notes as they read. "Apply" accepts, "Cancel" discards.
#include "TGmicCatalog.h"

#include <QDialog>
#include <QList>
#include <utility>
#include <functional>
#include <string>
#include <vector>

class QLineEdit;

class TGmicParamDialog : public QDialog {
    Q_OBJECT
public:
    // `values` holds one text per parameter with a value (the filter's defaults, or what was
    // chosen last time).
    TGmicParamDialog(const TGmicFilter& filter, const std::vector<std::string>& values, QWidget* parent = nullptr);

    // The value texts the controls hold now, ready for the command line.
    std::vector<std::string> Values() const;

    // Apply: refuses, with a message, a text that would make the filter run commands.
    void accept() override;

private:
    void build(const std::vector<std::string>& values);

    const TGmicFilter& m_filter;
    // One reader and one writer per parameter that has a value, in order.
    std::vector<std::function<std::string()>> m_readers;
    std::vector<std::function<void(const std::string&)>> m_writers;
    std::vector<std::pair<QString, QLineEdit*>> m_texts;
};
