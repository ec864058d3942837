// The library service's classes, registered once when the program starts,
// each made by its type alone.
#include "core/registry/ClassRegistration.h"
#include "web/site/library/LibraryFile.h"
#include "web/site/library/LibraryFolder.h"
#include "web/site/library/LibraryKeys.h"
#include "web/site/library/LibraryRoot.h"

namespace bh {
namespace {

using namespace library;

const ClassRegistration kRootRegistration(kLibraryService, kTypeLibrary, MakeObject<LibraryRoot>);
const ClassRegistration kRootFolderRegistration(kLibraryService, kTypeRootFolder, MakeObject<LibraryRootFolder>);
const ClassRegistration kFolderRegistration(kLibraryService, kTypeFolder, MakeObject<LibraryFolder>);
const ClassRegistration kFileRegistration(kLibraryService, kTypeFile, MakeObject<LibraryFile>);

}  // namespace
}  // namespace bh
