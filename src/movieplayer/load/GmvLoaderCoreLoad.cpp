// The load sequence of the loader core: a movie file is opened and detected, read by a load
// run into a definition and bound into a binding, both shared through the resource
// library, so that a file another caller has loaded or is loading is not read again.
#include "movieplayer/kernel/GFile.h"
#include "movieplayer/load/GmvBindJob.h"
#include "movieplayer/load/GmvBindStateSet.h"
#include "movieplayer/load/GmvBindingKey.h"
#include "movieplayer/load/GmvFileFormat.h"
#include "movieplayer/load/GmvFileOpener.h"
#include "movieplayer/load/GmvHeaderReader.h"
#include "movieplayer/load/GmvImageJob.h"
#include "movieplayer/load/GmvImportChain.h"
#include "movieplayer/load/GmvLoadFlags.h"
#include "movieplayer/load/GmvLoadRun.h"
#include "movieplayer/load/GmvLoadStateSet.h"
#include "movieplayer/load/GmvLoaderCore.h"
#include "movieplayer/load/GmvLogSink.h"
#include "movieplayer/load/GmvMovieBinding.h"
#include "movieplayer/load/GmvMovieDataKey.h"
#include "movieplayer/load/GmvMovieDefinition.h"
#include "movieplayer/load/GmvMovieSummary.h"

namespace {

// A failure text: the beginning, the URL between double quotes, the end.
GString QuotedText(const char* begin, const char* url, const char* end) {
    // Example: ("Failed to load SWF file ", "a.swf", "\n") gives Failed to load SWF file "a.swf"
    // and a newline; a null URL gives "" between the quotes.
    GString quoted = GString::Concat3("\"", url ? url : "", "\"");
    return GString::Concat3(begin, quoted.ToCStr(), end);
}

void LogText(GmvLoadStateSet* states, const GString& text) {
    // The text goes in as an argument to "%s", so any percent signs in the URL are not read as a
    // pattern.
    if (GmvLogSink* log = states ? states->GetLog() : nullptr) log->LogError("%s", text.ToCStr());
}

bool MakeKeyFor(GmvLoadStateSet* states, const GString& url, uint32_t flags, GmvIndirectRef* key) {
    GmvBindStateSet* bind = states->GetBindStates();
    GmvFileOpener* opener = bind ? bind->GetFileOpener() : nullptr;
    // Without a file opener the modify time in the key is -1.
    const int64_t modified = opener ? opener->GetModifyTime(url.ToCStr()) : -1;
    return MakeDataKey(key, url.ToCStr(), opener, modified, states->ChooseImageMaker(flags),
                       bind ? bind->GetState(GmvBindStateSet::Slot_DataKey26) : nullptr);
}

void HeaderToInfo(const GmvMovieHeader& h, GmvMovieSummary* info) {
    info->Version = uint32_t(h.Version);
    info->Flags = h.Flags;
    // The frame rectangle is in twentieths of a pixel, and adding 0.5 before truncating rounds it:
    // left 0 and right 11010 give 550.5 + 0.5, so a width of 551.
    info->Width = int32_t((h.FrameRect.right - h.FrameRect.left) / 20.0f + 0.5f);
    info->Height = int32_t((h.FrameRect.bottom - h.FrameRect.top) / 20.0f + 0.5f);
    info->FrameRate = h.FrameRate;
    info->FrameCount = h.FrameCount;
    // The exporter fields are copied only when the exporter's bitmap format is nonzero; otherwise
    // they keep the values the caller zeroed them to.
    if (h.Exporter.BitmapFormat != 0) {
        info->ExporterVersion = h.Exporter.Version;
        info->ExporterFlags = h.Exporter.Flags;
    }
}

}  // namespace

GCountedRef<GmvMovieBinding> GmvLoaderCore::LoadMovie(const char* url, uint32_t flags, GMemoryHeap* heap,
                                                      GString* failureText) {
    // Each call uses a fresh state set over this core, and failure text is kept there for the
    // call.
    GCountedRef<GmvLoadStateSet> states = GCountedRef<GmvLoadStateSet>::Adopt(new GmvLoadStateSet(this));
    if (!states || !states->GetResourceTable()) return {};
    if (flags & LoadFlag_OnThread) states->SetOnThread(true);
    // The URL is taken as an application-relative location and is composed into the final path
    // later, in `LoadMovieData`.
    const GmvURLLocation location{GmvURLLocation::Kind_Application, GString(url), GString()};
    GCountedRef<GmvMovieBinding> binding = LoadMovieData(states.Get(), location, flags, nullptr, heap);
    // On success the caller gets an empty text; on failure it gets what the load recorded, which
    // may also be empty.
    if (failureText) *failureText = binding ? GString() : states->GetFailureText();
    return binding;
}

GFile* GmvLoaderCore::OpenMovieFile(GmvLoadStateSet* states, const char* url, uint32_t flags, uint32_t* kind,
                                    uint32_t* format, GString* error) {
    *kind = 0;
    // `*kind` is cleared first, so every null return leaves it 0; `*format` is written only once a
    // file has opened.
    GFile* file = states->OpenFile(url, flags);
    if (!file) {
        *error = QuotedText("GmvLoader failed to open ", url, "\n");
        return nullptr;
    }
    const GmvFileFormat detected = DetectFileFormat(file);
    *format = detected;
    switch (detected) {
        case FileFormat_SWF:
            // SWF is accepted unless the flags demand GFX; both tag formats become a tag-file
            // definition.
            if (flags & LoadFlag_GfxOnly) {
                *error = QuotedText("Error loading SWF file ", url, " - GFX file format expected\n");
                break;
            }
            *kind = GmvMovieDefinition::Kind_TagFile;
            return file;
        case FileFormat_GFX:
            *kind = GmvMovieDefinition::Kind_TagFile;
            return file;
        case FileFormat_JPEG:
        case FileFormat_PNG:
        case FileFormat_TGA:
        case FileFormat_DDS:
            // Image formats count as movies only when the flags allow image files; otherwise they
            // fail like an unknown format.
            if (flags & LoadFlag_ImageFiles) {
                *kind = GmvMovieDefinition::Kind_ImageFile;
                return file;
            }
            *error = QuotedText("Unknown file format at URL ", url, "\n");
            break;
        default:
            *error = QuotedText("Unknown file format at URL ", url, "\n");
            break;
    }
    // Refused files are released here, so the caller owns a file only when one is returned.
    file->Release();
    return nullptr;
}

GCountedRef<GmvMovieBinding> GmvLoaderCore::LoadMovieData(GmvLoadStateSet* states, const GmvURLLocation& location,
                                                          uint32_t flags, GmvImportChain* chain, GMemoryHeap* heap) {
    GmvResourceTable* table = states->GetResourceTable();
    if (!table) return {};
    GString url;
    states->ComposeUrl(&url, location);
    GmvBindStateSet* bind = states->GetBindStates();
    // An image packer among the bind states forces waiting for all frames and asynchronous
    // binding.
    if (bind && bind->GetState(GmvBindStateSet::Slot_ImagePacker)) flags |= LoadFlag_WaitAll | LoadFlag_AsyncBind;
    // Binding happens now when asked, or whenever asynchronous binding was not asked for. Example:
    // with neither flag, `bindNow` is true.
    const bool bindNow = (flags & LoadFlag_BindNow) || !(flags & LoadFlag_AsyncBind);

    GmvIndirectRef key;
    // The data key covers the URL, the file's modify time, the chosen image maker and bind state
    // 26. If no key can be made, null returns before any library slot exists.
    if (!MakeKeyFor(states, url, flags, &key)) return {};
    GmvResourceTicket ticket;
    // The ticket says whether this caller got a new slot and must fill it, or found the key
    // already in the library, loaded or failed.
    table->BindKey(&ticket, key);

    GCountedRef<GmvMovieDefinition> definition;
    GCountedRef<GmvLoadRun> run;
    GCountedRef<GmvBindJob> bindJob;
    GCountedRef<GmvMovieBinding> binding;
    GCountedRef<GFile> file;
    uint32_t format = 0;
    bool bound = false;
    bool madeData = false;
    // Every return in this branch fails the slot or resolves it (the last line of the branch), so
    // the key's slot does not stay pending.
    if (ticket.GetState() == GmvResourceTicket::Ticket_NewSlot) {
        GmvPendingResource* slot = ticket.GetPending();
        uint32_t kind = 0;
        GString error;
        // The file is opened only for a new slot; a definition found in the library is not reread
        // here.
        file = GCountedRef<GFile>::Adopt(OpenMovieFile(states, url.ToCStr(), flags, &kind, &format, &error));
        if (!file) {
            LogText(states, error);
            slot->Fail(error.ToCStr());
            states->SetFailureText(error.ToCStr());
            return {};
        }
        definition = GCountedRef<GmvMovieDefinition>::Adopt(
            new GmvMovieDefinition(key, kind, url.ToCStr(), heap, false, 0));
        // The URL's directory is recorded before the load-data check, so it is kept even when that
        // check fails.
        states->RememberUrlDirectory(url.ToCStr());
        const GString failed = QuotedText("Failed to load SWF file ", url.ToCStr(), "\n");
        if (!definition || !definition->GetLoadData()) {
            slot->Fail(failed.ToCStr());
            states->SetFailureText(failed.ToCStr());
            return {};
        }
        madeData = true;
        // Only tag files get a load run; image files are decoded later by an image job once a
        // binding exists.
        if (kind == GmvMovieDefinition::Kind_TagFile) {
            run = GCountedRef<GmvLoadRun>::Adopt(new GmvLoadRun(definition.Get(), states, flags));
            if (run) run->SetTagTable(tagTable_);
            // If the header can't be read the definition is never published, and the slot keeps
            // the load-failure text.
            if (!run || !run->ReadHeader(file.Get())) {
                slot->Fail(failed.ToCStr());
                states->SetFailureText(failed.ToCStr());
                return {};
            }
        }
        // Binding before `Resolve` means a published definition always has a binding and a run
        // about to start.
        if (bindNow && run) {
            binding = BindMovieData(states, definition.Get(), flags, &bindJob, chain, heap, &bound);
            // Set to true even over `BindMovieData`'s own report, so the bind step below is
            // skipped either way.
            bound = true;
            if (!binding) {
                // The run will not be started: a definition published now would never load,
                // and whoever bound it later would wait for its frames for ever.
                const GString text = QuotedText("Failed to bind SWF file ", url.ToCStr(), "\n");
                slot->Fail(text.ToCStr());
                return {};
            }
        }
        slot->Resolve(definition.Get());
    } else {
        // A key that is already known yields either the stored resource or, for a failed slot, its
        // error text.
        GmvResource* found = ticket.GetResource();
        if (!found) {
            GmvPendingResource* slot = ticket.GetPending();
            const char* text = slot && slot->GetErrorText() ? slot->GetErrorText() : "";
            if (GmvLogSink* log = states->GetLog()) log->LogError("Error: %s", text);
            states->SetFailureText(text);
            return {};
        }
        // The table hands over a reference, which the pointer adopts rather than adding one.
        definition = GCountedRef<GmvMovieDefinition>::Adopt(static_cast<GmvMovieDefinition*>(found));
        states->RememberDirectory(*definition);
    }

    const bool imageFile = definition->GetKind() == GmvMovieDefinition::Kind_ImageFile;
    bool madeBinding = false;
    // Image files pass no bind-job pointer, so no bind job is made for them; `madeBinding` reports
    // whether this call created the binding.
    if (!bound)
        binding = BindMovieData(states, definition.Get(), flags, imageFile ? nullptr : &bindJob, chain, heap,
                                &madeBinding);
    if (!binding) return {};

    GmvLoadJob* job = bindJob.Get();
    GCountedRef<GmvImageJob> imageJob;
    // The image is decoded only by the call that created the definition or the binding. Otherwise
    // another call has already done or started it.
    if (imageFile && (madeData || madeBinding)) {
        // A definition taken from the library arrived without a file, so the file is opened again
        // to decode it.
        if (!file) {
            uint32_t kind = 0;
            GString error;
            file = GCountedRef<GFile>::Adopt(OpenMovieFile(states, url.ToCStr(), flags, &kind, &format, &error));
            if (!file) {
                LogText(states, error);
                return {};
            }
        }
        imageJob = GCountedRef<GmvImageJob>::Adopt(
            new GmvImageJob(states, definition.Get(), binding.Get(), file.Get(), format));
        if (!imageJob) return {};
        // The image job runs inline when waiting or async binding is asked, or when the job queue
        // does not take it. Its result decides success.
        if ((flags & (LoadFlag_WaitAll | LoadFlag_AsyncBind)) || !states->AddJob(imageJob.Get())) {
            imageJob->Execute();
            if (!imageJob->GetResult()) return {};
        }
    }
    if (run) {
        // With neither async nor immediate binding, the run binds frames itself through the bind
        // job's frame binder, and `job` is cleared so `FinishMovieLoad` does not run the bind job
        // too.
        if (!(flags & (LoadFlag_AsyncBind | LoadFlag_BindNow)) && bindJob) {
            // The run binds each frame as it is loaded.
            GCountedRef<GmvFrameBinder> binder = GCountedRef<GmvFrameBinder>::Adopt(bindJob->MakeFrameBinder());
            run->SetFrameBinder(binder.Get());
            job = nullptr;
        }
        // The run executes on this thread when all frames must be waited for or the queue refuses
        // it; otherwise the queue runs it.
        if ((flags & LoadFlag_WaitAll) || !states->AddJob(run.Get())) run->Execute();
        run.Clear();
    }
    return FinishMovieLoad(binding, job, states, flags, chain);
}

GCountedRef<GmvMovieBinding> GmvLoaderCore::BindMovieData(GmvLoadStateSet* states, GmvMovieDefinition* definition,
                                                          uint32_t flags, GCountedRef<GmvBindJob>* job,
                                                          GmvImportChain* chain, GMemoryHeap* heap, bool* newlyBound) {
    GmvResourceTable* table = states->GetResourceTable();
    GmvIndirectRef key;
    // The binding key is built from the definition and the bind states, so the same definition
    // under other bind states gets a different binding.
    if (!table || !MakeBindingKey(&key, definition, states->GetBindStates())) return {};
    GmvResourceTicket ticket;
    table->BindKey(&ticket, key);
    if (ticket.GetState() == GmvResourceTicket::Ticket_NewSlot) {
        GmvPendingResource* slot = ticket.GetPending();
        // The flag is set as soon as this call owns the new slot, even when creating the binding
        // then fails.
        if (newlyBound) *newlyBound = true;
        GCountedRef<GmvMovieBinding> binding = GCountedRef<GmvMovieBinding>::Adopt(
            new GmvMovieBinding(definition, states->GetBindStates(), this, flags, this, heap));
        if (binding && !binding->IsValid()) binding.Clear();
        // A bind job is made only when the caller asked for one, and failing to make it fails the
        // whole binding.
        if (binding && job) {
            *job = GCountedRef<GmvBindJob>::Adopt(new GmvBindJob(states, binding.Get(), chain));
            if (!*job) binding.Clear();
        }
        if (!binding) {
            const GString text = QuotedText("Failed to bind SWF file ", definition->GetFileUrl(), "\n");
            slot->Fail(text.ToCStr());
            states->SetFailureText(text.ToCStr());
            return {};
        }
        slot->Resolve(binding.Get());
        return binding;
    }
    GmvResource* found = ticket.GetResource();
    if (!found) {
        GmvPendingResource* slot = ticket.GetPending();
        const char* text = slot && slot->GetErrorText() ? slot->GetErrorText() : "";
        if (GmvLogSink* log = states->GetLog()) log->LogError("Error: %s", text);
        states->SetFailureText(text);
        return {};
    }
    // A binding found in the library reports false, and its reference is adopted as returned by
    // the table.
    if (newlyBound) *newlyBound = false;
    return GCountedRef<GmvMovieBinding>::Adopt(static_cast<GmvMovieBinding*>(found));
}

GCountedRef<GmvMovieBinding> GmvLoaderCore::BindLoadedData(GmvLoadStateSet* states, GmvMovieDefinition* definition,
                                                           uint32_t flags, GMemoryHeap* heap) {
    // Binds a definition the caller already holds, with no import chain. The definition's
    // directory is recorded first, as for a definition found in the library.
    states->RememberDirectory(*definition);
    GCountedRef<GmvBindJob> job;
    GCountedRef<GmvMovieBinding> binding = BindMovieData(states, definition, flags, &job, nullptr, heap, nullptr);
    if (!binding) return {};
    return FinishMovieLoad(binding, job.Get(), states, flags, nullptr);
}

GCountedRef<GmvMovieBinding> GmvLoaderCore::FinishMovieLoad(GCountedRef<GmvMovieBinding> binding, GmvLoadJob* job,
                                                            GmvLoadStateSet* states, uint32_t flags,
                                                            GmvImportChain* chain) {
    // A job runs inline when all frames are awaited or no queue accepts it, so the wait below can
    // finish.
    if (job && ((flags & LoadFlag_WaitAll) || !states->AddJob(job))) job->Execute();
    // The chain lists the importers whose bind steps led here; the binding is compared against
    // each node.
    for (GmvImportChain* node = chain; node; node = node->Next) {
        if (node->Binding != binding.Get()) continue;
        // A movie importing itself gets its own binding back; any other cycle is refused.
        if (!node->Next) return binding;
        if (GmvLogSink* log = states->GetLog()) {
            GString stack;
            for (GmvImportChain* n = chain; n; n = n->Next)
                stack = GString::Concat3(stack.ToCStr(), n->Binding->GetSourceUrl(), "\n");
            stack = GString::Concat3(stack.ToCStr(), binding->GetSourceUrl(), "\n");
            log->LogError("Error: Recursive import detected. Import stack:\n%s", stack.ToCStr());
        }
        return {};
    }
    GmvBindingData* data = binding->GetBindingData();
    // Waiting for all frames takes precedence over waiting for the first; with neither flag,
    // `awaited` is 0 and nothing is waited for.
    const uint32_t awaited = (flags & LoadFlag_WaitAll)          ? uint32_t(GmvBindingData::Bind_LastFrame)
                             : (flags & LoadFlag_WaitFirstFrame) ? uint32_t(GmvBindingData::Bind_FirstFrame)
                                                                 : 0u;
    // A binding with no binding data fails any wait that was asked for.
    if (awaited && (!data || !data->WaitForState(awaited))) {
        // The texts of a failed load: a load run that stopped (a file cut inside its body)
        // as a header that did not read, anything else as a binding that failed.
        GmvMovieDefinition* definition = binding->GetDefinition();
        const GmvMovieLoadData* load = definition ? definition->GetLoadData() : nullptr;
        // The definition's file URL is preferred, and the binding's source URL is used when there
        // is no definition.
        const char* url = definition ? definition->GetFileUrl() : binding->GetSourceUrl();
        const bool runFailed = load && load->GetLoadState() == GmvMovieLoadData::Load_Failed;
        states->SetFailureText(
            QuotedText(runFailed ? "Failed to load SWF file " : "Failed to bind SWF file ", url, "\n").ToCStr());
        return {};
    }
    return binding;
}

bool GmvLoaderCore::ReadMovieInfo(const char* url, GmvMovieSummary* info, bool countTags, uint32_t flags) {
    *info = GmvMovieSummary();
    GCountedRef<GmvLoadStateSet> states = GCountedRef<GmvLoadStateSet>::Adopt(new GmvLoadStateSet(this));
    if (!states || !states->GetResourceTable()) return false;
    GString composed;
    states->ComposeUrl(&composed, GmvURLLocation{GmvURLLocation::Kind_Application, GString(url), GString()});
    GmvIndirectRef key;
    // A definition already in the library answers from its parsed header without opening the file.
    // The result is true even when that definition has no load data and the info stays zeroed.
    if (MakeKeyFor(states.Get(), composed, flags, &key)) {
        if (GmvResource* found = states->GetResourceTable()->GetResource(key)) {
            auto* definition = static_cast<GmvMovieDefinition*>(found);
            if (GmvMovieLoadData* d = definition->GetLoadData()) {
                HeaderToInfo(d->GetHeader(), info);
                if (countTags) info->TagCount = d->GetTagCount();
            }
            // `GetResource` handed over a reference, released here since the definition is not
            // kept.
            found->Release();
            return true;
        }
    }
    uint32_t kind = 0, format = 0;
    GString error;
    GCountedRef<GFile> file =
        GCountedRef<GFile>::Adopt(OpenMovieFile(states.Get(), composed.ToCStr(), 0, &kind, &format, &error));
    if (!file) {
        LogText(states.Get(), error);
        return false;
    }
    GmvHeaderReader reader(GMemoryHeap::GetGlobalHeap());
    // The header is parsed with the state set's log, zlib state and parse options.
    if (!reader.ReadHeader(file.Get(), states->GetLog(), states->GetZlibState(), states->GetParseOptions(), false)) {
        *info = GmvMovieSummary();
        return false;
    }
    HeaderToInfo(reader.GetHeader(), info);
    if (countTags) {
        uint32_t count = 0;
        // Tags are counted by opening and closing each one until the end of the file, a failure,
        // or truncation. A tag whose open fails is not counted.
        while (reader.GetPosition() < reader.GetEndPosition() && !reader.HasFailed() && !reader.IsTruncated()) {
            reader.OpenTag();
            if (reader.HasFailed()) break;
            reader.CloseTag();
            ++count;
        }
        info->TagCount = count;
    }
    reader.Shutdown();
    return true;
}
