#include "kernel/inheritance.h"
#include "kernel/host.h"

#include <algorithm>
#include <mutex>

namespace win16 {
namespace {

// One row a variable: a descriptor's row has its number as the value and keeps the descriptor.
struct Row {
    InheritedVariable variable;
    int fd = -1;
};

std::mutex lock;
// A child learns its Windows root from the kernel alone: none until StartKernel has one, never
// the one this process was started with.
std::vector<Row> table{{{RootVariable, std::nullopt}}};

std::vector<Row>::iterator Find(const std::string& name) {
    return std::find_if(table.begin(), table.end(),
                        [&](const Row& row) { return row.variable.name == name; });
}

void Set(Row row) {
    auto found = Find(row.variable.name);
    if (found != table.end()) {
        *found = std::move(row);
    } else {
        table.push_back(std::move(row));
    }
}

} // namespace

void InheritVariable(const std::string& name, std::optional<std::string> value) {
    std::lock_guard<std::mutex> hold(lock);
    Set({{name, std::move(value)}});
}

void InheritDescriptor(const std::string& variable, int fd) {
    std::lock_guard<std::mutex> hold(lock);
    if (fd >= 0) {
        Set({{variable, std::to_string(fd)}, fd});
    } else if (auto found = Find(variable); found != table.end()) {
        table.erase(found);
    }
}

Inheritance CurrentInheritance() {
    std::lock_guard<std::mutex> hold(lock);
    Inheritance now;
    for (const Row& row : table) {
        now.variables.push_back(row.variable);
        if (row.fd >= 0) {
            now.descriptors.push_back({row.variable.name, row.fd});
        }
    }
    return now;
}

} // namespace win16
