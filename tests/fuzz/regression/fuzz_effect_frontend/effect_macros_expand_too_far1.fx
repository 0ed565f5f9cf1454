#define F(a) a a
F(F(F(F(F(F(F(F(F(F(F(F(F(F(F(F(F(F(F(F(F(F(F(F(y))))))))))))))))))))))));
