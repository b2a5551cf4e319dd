// The built-in help text of Help > About. No X here.
#pragma once

extern const char helpText[];
