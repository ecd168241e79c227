// The whole result of the library's translations, for its bindings:
// zelk::translate's of an input held in memory, into memory that the
// caller provides once the output's size is known (the C++ interface gives
// a std::string, a language's binding its own string type), and
// zelk::translate_stream's.
#ifndef ZELK_ENGINE_MEMORY_TRANSLATION_H_
#define ZELK_ENGINE_MEMORY_TRANSLATION_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "engine/parallel_run.h"
#include "zelk/zelk.h"

namespace zelk {

// Whether translate_into runs on several threads for `options` and an
// input of `size` bytes; otherwise it translates on the calling thread, as
// the caller may as well do itself.
bool translates_in_parallel(const Options& options, std::uint64_t size);

// Translates `input` as zelk::translate does, the output into `room`
// (OutputRoom) and the diagnostics into `diagnostics`.
TranslationResult translate_into(std::string_view input, const Options& options, OutputRoom& room,
                                 OutputSink& diagnostics);

// zelk::translate_stream, with the diagnostics into `diagnostics`, giving
// the whole result.
TranslationResult translate_stream_into(std::FILE* in, std::FILE* out, OutputSink& diagnostics,
                                        const Options& options);

// Where the translation stopped, as Translation::error says it. Throws
// std::bad_alloc.
std::optional<Error> public_error(const TranslationResult& result);

}  // namespace zelk

#endif  // ZELK_ENGINE_MEMORY_TRANSLATION_H_
