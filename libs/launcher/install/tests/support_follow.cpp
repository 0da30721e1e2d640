// Stand-in for the folder follow, which another module brings: it fails, as
// a follow may, so the tests also show that a failed follow never stops an
// install.
#include "launcher/install/work.hpp"

namespace tovik_launcher::install {

tovik::Result<Followed> follow(const folder::Folder&, const std::filesystem::path&, const tovik_update::Manifest&) {
  return tovik::fail("the folder follow is not in this build");
}

}  // namespace tovik_launcher::install
