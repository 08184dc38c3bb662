#include "support/temp_folder.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <random>

#include "core/files.h"

namespace pv::engine::testing {

TempFolder::TempFolder() {
    std::string pattern = (canonical_temp_dir().value() / "pv-engine-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
}

TempFolder::~TempFolder() {
    remove_tree(path_);
}

PrivateStage::PrivateStage() {
    std::random_device device;
    std::mt19937_64 random(device());
    static const char* digits = "0123456789abcdef";
    std::string name = "palvatrenook-consumer-";
    for (int i = 0; i < 32; ++i) name.push_back(digits[random() % 16]);
    path_ = canonical_temp_dir().value() / name;
    ::mkdir(path_.c_str(), 0700);
}

PrivateStage::~PrivateStage() {
    remove_tree(path_);
}

}  // namespace pv::engine::testing
