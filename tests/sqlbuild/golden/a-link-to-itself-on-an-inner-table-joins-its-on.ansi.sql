SELECT 
  a.x
FROM 
  t1 a
  LEFT OUTER JOIN t2 b ON a.k = b.k AND b.j = b.v, 
  t3 c, 
  t4 d