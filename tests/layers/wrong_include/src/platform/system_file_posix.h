// Stands for a platform header in the layer check's fixture.
#pragma once
