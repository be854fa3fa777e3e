#include "Workspace.h"

#include "SystemWorkspace.h"

Workspace::~Workspace() = default;

Workspace &Workspace::shared()
{
    // Created on first use and never released: it holds nothing but the bus
    // name it talks to.
    static SystemWorkspace *workspace = new SystemWorkspace;
    return *workspace;
}
