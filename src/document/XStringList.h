#pragma once
#include <QString>
#include <QStringList>
#include <vector>

// An unsorted string list (texts may repeat) with a record of type T attached to
// each entry. A list made with ownership frees its records when it is cleared or destroyed.
template <typename T>
class XStringList {
public:
    explicit XStringList(bool owns) : Owns(owns) {}
    ~XStringList() { ClearItems(Owns); }
    XStringList(const XStringList&) = delete;
    XStringList& operator=(const XStringList&) = delete;

    int AddItem(const QString& key, T* record) {
        Strings.append(key);
        Objects.push_back(record);
        return int(Objects.size()) - 1;
    }

    // Frees the records first when `free` is set, then removes every entry.
    void ClearItems(bool free) {
        if (free)
            for (T*& record : Objects) {
                delete record;
                record = nullptr;
            }
        Strings.clear();
        Objects.clear();
    }

    // Removes the entry at `index`; its record is freed when `free` is set.
    void Delete(int index, bool free) {
        if (index < 0 || index >= Count()) return;
        if (free) delete Objects[size_t(index)];
        Strings.removeAt(index);
        Objects.erase(Objects.begin() + index);
    }

    int Count() const { return int(Objects.size()); }
    T* Item(int index) const {
        return index >= 0 && index < Count() ? Objects[size_t(index)] : nullptr;
    }
    QString Text(int index) const { return index >= 0 && index < Count() ? Strings[index] : QString(); }

    QStringList Strings;
    std::vector<T*> Objects;
    const bool Owns;
};
