#include "CGObjectFactoryTree.h"

#include "CGObjectCharsReader.h"

CGObjectFactoryTree::CGObjectFactoryTree()
{
    RegisterCreator(GOType("pars"), [](CGObjectTree*) -> CGObject* { return new CGObjectParser; });
    RegisterCreator(GOType("crea"), [](CGObjectTree*) -> CGObject* { return new CGObjectCharsReader; });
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

tGOType CGObjectFactoryPublic::GetFactoryID() const
{
    return GOType("publ");
}

CGObjectFactoryPublic& CGObjectFactoryPublic::GetInstance()
{
    static CGObjectFactoryPublic instance;
    return instance;
}
