// The factories of parsing objects: "tree" makes the value classes of its
// base, plain parsers and readers, fields and trees (under the parent);
// "publ" makes public objects besides all that "tree" makes.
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
    CGObjectFactoryPublic();
    tGOType GetFactoryID() const override;

    static CGObjectFactoryPublic& GetInstance();
};
