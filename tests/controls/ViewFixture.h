// A linked tree view and list view over the scripted LHA double, with predictable type names.
#pragma once

#include <arckit/controls/ArcCtrls.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ArchiverDoubleControl.h"

class ViewTest : public ::testing::Test {
protected:
    static constexpr const char* kArchive = "/tmp/arcview-tests/data.lzh";

    void SetUp() override;
    void TearDown() override;

    // Scripts a member; the double delivers members in the order they were added.
    void Add(const std::string& name, arckit::DWORD size = 100, arckit::DWORD packed = 50);
    void Add(const DoubleMember& member);
    void AddAll(const std::vector<std::string>& names);
    void Load(const std::string& fileName = kArchive) { tree->LoadArchive(fileName); }

    // The view paths of all nodes in pre-order.
    std::vector<std::string> NodePaths() const;
    // Row captions in display order; a folder row's caption gets a "/" at its end.
    std::vector<std::string> Rows() const;
    // The texts of one column in display order.
    std::vector<std::string> ColumnTexts(int column) const;
    int Opens() const;  // archive reads so far

    std::unique_ptr<ArchiverDouble> dbl;
    std::unique_ptr<arckit::TArcTreeView> tree;
    std::unique_ptr<arckit::TArcListView> list;
    // The names the type look-up was asked about.
    std::vector<std::string> typeLookups;
};

// The type name the fake look-up gives a file name.
std::string FakeTypeName(const std::string& fileName);
