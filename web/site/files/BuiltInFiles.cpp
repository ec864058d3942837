// The built-in files, packed from resources/files by the build
// (tools/pack_resources.cpp), registered before the program starts.
#include "files/resources/EmbeddedResources.h"

namespace bh {
namespace {

#include "EmbeddedFileData.inc"

const bool kFilesRegistered = (RegisterEmbeddedFiles(kEmbeddedFiles), true);

}  // namespace
}  // namespace bh
