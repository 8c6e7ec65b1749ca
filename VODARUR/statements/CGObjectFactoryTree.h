// The factories of parsing objects: "tree" makes the value classes of its
// base and plain parsers and readers; "publ", the factory of public
// objects, makes all that "tree" makes.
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
