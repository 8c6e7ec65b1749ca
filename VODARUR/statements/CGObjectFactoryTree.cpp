/*
 * Fills the creator tables of two factories, each with a shared instance built on the first
 * GetInstance call. Creators return new objects as bare pointers, and only those for "tree" and
 * "publ" use the parent. The CGObjectFactoryTree constructor runs first for both, so the public
 * table adds "publ" to what is already there.
 */
#include "CGObjectFactoryTree.h"

#include "CGObjectCharsReader.h"
#include "CGObjectPublic.h"

CGObjectFactoryTree::CGObjectFactoryTree()
{
    RegisterCreator(GOType("pars"), [](CGObjectTree*) -> CGObject* { return new CGObjectParser; });
    RegisterCreator(GOType("crea"), [](CGObjectTree*) -> CGObject* { return new CGObjectCharsReader; });
    RegisterCreator(GOType("fiel"), [](CGObjectTree*) -> CGObject* { return new CGObjectFields; });
    RegisterCreator(GOType("tree"), [](CGObjectTree* parent) -> CGObject* { return new CGObjectTree(parent); });
}

tGOType CGObjectFactoryTree::GetFactoryID() const
{
    return GOType("tree");
}

CGObjectFactoryTree& CGObjectFactoryTree::GetInstance()
{
    static CGObjectFactoryTree instance;
    return instance;
}

CGObjectFactoryPublic::CGObjectFactoryPublic()
{
    // Only a public parent takes a public child; any other makes a root.
    RegisterCreator(GOType("publ"), [](CGObjectTree* parent) -> CGObject* {
        // The cast turns a null parent into null as well, so that also makes a root.
        return new CGObjectPublic(dynamic_cast<CGObjectPublic*>(parent));
    });
}

tGOType CGObjectFactoryPublic::GetFactoryID() const
{
    return GOType("publ");
}

CGObjectFactoryPublic& CGObjectFactoryPublic::GetInstance()
{
    static CGObjectFactoryPublic instance;
    return instance;
}
