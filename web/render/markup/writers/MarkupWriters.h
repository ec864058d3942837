#pragma once
// Installs the element writers and the template engine into the renderer's
// seams; start-up calls it once, tests call it in their fixtures. Main
// thread. UninstallMarkupWriters takes them all out again.
//
// The generic writers are installed here; a feature folder brings the
// writers of its own elements through a registration made by a static
// initialiser, so that this list never names a feature:
//
//   namespace { const MarkupElementRegistration kComments("comments", StartCommentsElement); }
#include <string_view>

#include "web/render/markup/MarkupSeams.h"

namespace bh {

void InstallMarkupWriters();
void UninstallMarkupWriters();

// Adds the writer of element `name` to what InstallMarkupWriters installs
// and UninstallMarkupWriters takes out. `name` must outlive the program (a
// literal); the registration is made before main and never undone.
class MarkupElementRegistration {
 public:
  MarkupElementRegistration(std::string_view name, void (*writer)(const MarkupRendererPtr& self));
};

}  // namespace bh
