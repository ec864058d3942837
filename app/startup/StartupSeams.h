#pragma once
// Joins modules that meet only in the finished program: the markup
// renderer's template engine and the built-in captcha pictures. Run once by
// the application object's set-up; a second call changes nothing.
namespace bh {

void InstallStartupSeams();

}  // namespace bh
