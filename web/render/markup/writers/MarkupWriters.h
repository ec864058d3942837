#pragma once
// Installs the element writers and the template engine into the renderer's
// seams; start-up calls it once, tests call it in their fixtures. Main
// thread. UninstallMarkupWriters takes them all out again.
namespace bh {

void InstallMarkupWriters();
void UninstallMarkupWriters();

}  // namespace bh
