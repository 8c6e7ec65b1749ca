// The factories of parsing objects: "tree" makes every value, parser,
// reader, field and tree class; "publ" adds the public objects.
#pragma once

#include "CGObjectIntegral.h"

class CGObjectFactoryTree : public CGObjectFactoryIntegral {
public:
    CGObjectFactoryTree();
    tGOType GetFactoryID() const override;

    static CGObjectFactoryTree& GetInstance();
};

class CGObjectFactoryPublic : public CGObjectFactoryTree {
public:
    tGOType GetFactoryID() const override;

    static CGObjectFactoryPublic& GetInstance();
};
