#pragma once
// State 15: told of every import a binding loads, after its symbols are bound.
#include "movieplayer/load/GmvStateRefBase.h"

class GmvMovieBinding;

class GmvImportVisitor : public GmvStateRefBase {
public:
    GmvImportVisitor() : GmvStateRefBase(State_ImportVisitor) {}
    ~GmvImportVisitor() override;
    virtual void Visit(GmvMovieBinding* importer, GmvMovieBinding* imported, const char* url) = 0;
};
