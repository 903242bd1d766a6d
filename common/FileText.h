#pragma once
#include <string>

// Writes `contents` to a new file beside `path` and puts it in place of the
// old one only when complete, so a failure part-way loses nothing. Throws
// AppError "Cannot write \"<path>\": <system reason>".
void ReplaceFile(const std::string& path, const std::string& contents);
