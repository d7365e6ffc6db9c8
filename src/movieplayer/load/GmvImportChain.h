#pragma once
// The movies whose imports are being loaded, outermost importer first: the bind job
// appends a node for its binding before it loads an import and takes it off afterwards.
// A load that finds its binding in the chain has met an import cycle.
class GmvMovieBinding;

struct GmvImportChain {
    GmvMovieBinding* Binding = nullptr;
    GmvImportChain* Next = nullptr;
};
